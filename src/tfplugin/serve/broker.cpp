/*
 * Holds each broker stream open by draining its reads, and lets Close cancel every stream still
 * registered.
 */
#include "tfplugin/serve/broker.h"

namespace tfplugin::serve {

grpc::Status Broker::StartStream(
    grpc::ServerContext* context,
    grpc::ServerReaderWriter<plugin::ConnInfo, plugin::ConnInfo>* stream) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // This check uses the same lock that Close takes, so a stream can never register after Close
    // has run its cancel loop.
    if (closed_) return grpc::Status::OK;
    open_.insert(context);
  }
  plugin::ConnInfo ignored;
  while (stream->Read(&ignored)) {
  }
  std::lock_guard<std::mutex> lock(mu_);
  open_.erase(context);
  return grpc::Status::OK;
}

void Broker::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  for (grpc::ServerContext* context : open_) context->TryCancel();
}

}  // namespace tfplugin::serve
