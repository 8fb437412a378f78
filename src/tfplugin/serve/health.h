// grpc.health.v1.Health, which the host's plugin client calls to ping a plugin.
//
// gRPC's own default health service would do, but it is written against the callback
// API: registering it makes the server start a pool of completion-queue threads (at least two,
// more on machines with more cores) that also end up running the TLS handshakes. This
// synchronous service answers from the sync server's threads like every other service.
#pragma once

#include "health.grpc.pb.h"

namespace tfplugin::serve {

class HealthService final : public grpc::health::v1::Health::Service {
 public:
  // SERVING for the whole server ("") and for "plugin", the name the host asks about;
  // NOT_FOUND for any other service, as gRPC's own health service answers.
  grpc::Status Check(grpc::ServerContext* context,
                     const grpc::health::v1::HealthCheckRequest* request,
                     grpc::health::v1::HealthCheckResponse* response) override;
};

}  // namespace tfplugin::serve
