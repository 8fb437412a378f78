// plugin.GRPCController: how the host ends a provider process. The host calls Shutdown at
// the end of each run and kills the process if it has not exited within two seconds.
#pragma once

#include "plugin.grpc.pb.h"
#include "tfplugin/serve/stop_request.h"

namespace tfplugin::serve {

class Controller final : public plugin::GRPCController::Service {
 public:
  explicit Controller(StopRequest* stop) : stop_(stop) {}

  // Replies at once; the serving thread stops the server after the reply has gone out.
  grpc::Status Shutdown(grpc::ServerContext* context, const plugin::Empty* request,
                        plugin::Empty* response) override;

 private:
  StopRequest* stop_;
};

}  // namespace tfplugin::serve
