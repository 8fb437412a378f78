/*
 * Reports a fixed SERVING status; no state is consulted, so the answer depends only on the
 * requested name.
 */
#include "tfplugin/serve/health.h"

namespace tfplugin::serve {

grpc::Status HealthService::Check(grpc::ServerContext* /*context*/,
                                  const grpc::health::v1::HealthCheckRequest* request,
                                  grpc::health::v1::HealthCheckResponse* response) {
  // An empty name asks about the whole server.
  if (!request->service().empty() && request->service() != "plugin") {
    return grpc::Status(grpc::StatusCode::NOT_FOUND, "service name unknown");
  }
  response->set_status(grpc::health::v1::HealthCheckResponse::SERVING);
  return grpc::Status::OK;
}

}  // namespace tfplugin::serve
