// gRPC reports its own troubles (a failed TLS handshake, a refused client certificate) by
// printing on standard error; the host reads that descriptor as log records, so those
// reports are turned into records of the structured log instead.
#pragma once

namespace tfplugin::serve {

// Sends gRPC's log output to tfplugin::log from now on, for the whole process.
void RouteGrpcLogging();

}  // namespace tfplugin::serve
