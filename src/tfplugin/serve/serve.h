// Serving a provider process the way the host's plugin client expects: the handshake
// (cookie check, Unix socket, automatic mutual TLS, the handshake line), the plugin
// services beside the provider's own (controller, stdio stream, broker, health), and the
// end of serving on the host's shutdown request. In debug mode the process is started by
// a person instead: it prints reattach information and serves until interrupted.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>

namespace tfplugin::serve {

struct ServeConfig {
  // Registered as given, e.g. the provider service; they must outlive Run.
  std::vector<grpc::Service*> services;
  bool debug = false;
  // The key of the reattach configuration printed in debug mode.
  std::string provider_address = "provider";
  // Called when the host asks to shut down or debug serving ends, before the server
  // stops: lets the provider cancel work still in flight.
  std::function<void()> on_shutdown;
};

// Serves until the host shuts the process down (or, in debug mode, until an interrupt)
// and returns the process's exit status: 0 after serving, 1 when the process was not
// started by the host or serving could not start.
int Run(const ServeConfig& cfg);

}  // namespace tfplugin::serve
