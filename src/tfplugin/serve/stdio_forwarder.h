// Carries what the process writes on descriptors 1 and 2 to the host. After the handshake
// line the host no longer reads standard output, and reads standard error only as log
// lines, so both descriptors are pointed at pipes whose content is streamed over
// plugin.GRPCStdio/StreamStdio; the host writes it into its log.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "plugin.grpc.pb.h"
#include "tfplugin/result.h"

namespace tfplugin::serve {

class StdioForwarder final : public plugin::GRPCStdio::Service {
 public:
  StdioForwarder() = default;
  StdioForwarder(const StdioForwarder&) = delete;
  StdioForwarder& operator=(const StdioForwarder&) = delete;
  ~StdioForwarder() override;

  // Redirects descriptors 1 and 2 into pipes and starts reading them. What arrives before
  // the host opens the stream is kept (up to a bound) and sent when it does.
  Result<void, std::string> Start();

  // Puts descriptors 1 and 2 back, forwards what was still in the pipes, and ends every
  // open stream, so that the server's shutdown does not wait for them.
  void Stop();

  grpc::Status StreamStdio(grpc::ServerContext* context, const plugin::Empty* request,
                           grpc::ServerWriter<plugin::StdioData>* writer) override;

 private:
  void ReadPipe(int fd, plugin::StdioData::Channel channel);

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<plugin::StdioData> queue_;  // guarded by mu_
  size_t queued_bytes_ = 0;              // guarded by mu_
  bool started_ = false;                 // guarded by mu_
  bool stopped_ = false;                 // guarded by mu_

  int saved_stdout_ = -1;
  int saved_stderr_ = -1;
  std::thread stdout_reader_;
  std::thread stderr_reader_;
};

}  // namespace tfplugin::serve
