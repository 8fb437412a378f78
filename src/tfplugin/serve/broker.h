// plugin.GRPCBroker: the host opens this stream on every connection to offer extra
// connections. A provider needs none, so the stream is read until the host closes it and
// nothing is sent; Close ends open streams so that they do not hold up the server's stop.
#pragma once

#include <mutex>
#include <set>

#include "plugin.grpc.pb.h"

namespace tfplugin::serve {

class Broker final : public plugin::GRPCBroker::Service {
 public:
  grpc::Status StartStream(
      grpc::ServerContext* context,
      grpc::ServerReaderWriter<plugin::ConnInfo, plugin::ConnInfo>* stream) override;

  void Close();

 private:
  std::mutex mu_;
  std::set<grpc::ServerContext*> open_;  // guarded by mu_
  bool closed_ = false;                  // guarded by mu_
};

}  // namespace tfplugin::serve
