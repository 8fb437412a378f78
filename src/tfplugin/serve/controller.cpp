/*
 * Answers the host's Shutdown by raising the shared StopRequest and replying OK at once.
 */
#include "tfplugin/serve/controller.h"

namespace tfplugin::serve {

grpc::Status Controller::Shutdown(grpc::ServerContext* /*context*/,
                                  const plugin::Empty* /*request*/, plugin::Empty* /*response*/) {
  stop_->Raise();
  return grpc::Status::OK;
}

}  // namespace tfplugin::serve
