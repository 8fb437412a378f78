// gRPC's core configuration for the provider executable, which only ever serves: one
// listener on a Unix socket, plaintext or TLS, and no client channels.
//
// gRPC builds its configuration by calling grpc_core::BuildCoreConfiguration, which
// its own archive defines with every plug-in it ships: name resolvers (DNS, xDS,
// Google's cloud-to-prod), load-balancing policies (round robin, RLS, ring hash, the
// xDS family), client-side filters and proxy mappers. A server uses none of them, yet
// registering them runs at start-up and touches their code, and linking them makes the
// executable larger. Defined here, in an object of the executable itself, this
// definition is the one the static link uses, and the archive's registry and
// everything only it refers to are left out.
//
// The functions below are gRPC's own registration entry points (internal, so declared
// here); each exists with this signature in the gRPC release the build links, and a
// release that renames one fails the link rather than serving without it.
//
// A client channel created in this process would find no resolver and fail at once;
// the provider dials nothing over gRPC. The test host and the tests link gRPC whole
// and are unaffected, since this file is part of the provider executable only.

namespace grpc_core {
class CoreConfiguration {
 public:
  class Builder;
};

// Channel stack basics: the connected-channel filter at the bottom of every stack.
void RegisterBuiltins(CoreConfiguration::Builder* builder);
// The HTTP/2 server filter (request validation) and message compression.
void RegisterHttpFilters(CoreConfiguration::Builder* builder);
// Propagates each call's deadline from the client.
void RegisterDeadlineFilter(CoreConfiguration::Builder* builder);
// Enforces the send and receive message size limits the server sets.
void RegisterMessageSizeFilter(CoreConfiguration::Builder* builder);
// The server authentication filter, which gives each call its TLS peer.
void RegisterSecurityFilters(CoreConfiguration::Builder* builder);
// The TLS handshake on accepted connections.
void SecurityRegisterHandshakerFactories(CoreConfiguration::Builder* builder);
// The memory quota every channel must carry.
void RegisterResourceQuota(CoreConfiguration::Builder* builder);
}  // namespace grpc_core

namespace grpc_event_engine::experimental {
// Gives every channel the default event engine.
void RegisterEventEngineChannelArgPreconditioning(grpc_core::CoreConfiguration::Builder* builder);
}  // namespace grpc_event_engine::experimental

namespace grpc_core {

void BuildCoreConfiguration(CoreConfiguration::Builder* builder) {
  grpc_event_engine::experimental::RegisterEventEngineChannelArgPreconditioning(builder);
  RegisterBuiltins(builder);
  RegisterHttpFilters(builder);
  RegisterDeadlineFilter(builder);
  RegisterMessageSizeFilter(builder);
  RegisterSecurityFilters(builder);
  SecurityRegisterHandshakerFactories(builder);
  RegisterResourceQuota(builder);
}

}  // namespace grpc_core
