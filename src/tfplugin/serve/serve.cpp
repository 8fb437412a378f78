#include "tfplugin/serve/serve.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "tfplugin/go_quote.h"
#include "tfplugin/log.h"
#include "tfplugin/result.h"
#include "tfplugin/serve/broker.h"
#include "tfplugin/serve/controller.h"
#include "tfplugin/serve/fd_io.h"
#include "tfplugin/serve/grpc_log.h"
#include "tfplugin/serve/handshake.h"
#include "tfplugin/serve/health.h"
#include "tfplugin/serve/interrupt_watcher.h"
#include "tfplugin/serve/reattach.h"
#include "tfplugin/serve/server_certificate.h"
#include "tfplugin/serve/socket_path.h"
#include "tfplugin/serve/stdio_forwarder.h"
#include "tfplugin/serve/stop_request.h"

namespace tfplugin::serve {

namespace {

using tfplugin::log::Level;

// The host kills a provider two seconds after its shutdown request; calls still running
// when the server stops get this long before they are cancelled. The host sends the
// request only when its calls are done, but gRPC's shutdown sometimes waits out the whole
// deadline even then, so it is kept short.
constexpr auto kStopDeadline = std::chrono::milliseconds(500);
constexpr auto kReattachTimeout = std::chrono::seconds(2);

// The services that every server carries beside the caller's.
struct PluginServices {
  StopRequest stop;
  Controller controller{&stop};
  Broker broker;
  StdioForwarder stdio;
  HealthService health;
};

using ServerPtr = std::unique_ptr<grpc::Server>;

Result<ServerPtr, std::string> StartServer(const ServeConfig& cfg, PluginServices& plugin,
                                           const std::string& socket_path,
                                           const std::shared_ptr<grpc::ServerCredentials>& creds) {
  grpc::ServerBuilder builder;
  builder.AddListeningPort("unix:" + socket_path, creds);
  // Large states exceed gRPC's default 4 MiB; the host allows far more.
  builder.SetMaxReceiveMessageSize(INT_MAX);
  builder.SetMaxSendMessageSize(INT_MAX);
  for (grpc::Service* service : cfg.services) builder.RegisterService(service);
  builder.RegisterService(&plugin.controller);
  builder.RegisterService(&plugin.broker);
  builder.RegisterService(&plugin.stdio);
  builder.RegisterService(&plugin.health);
  ServerPtr server = builder.BuildAndStart();
  if (!server) return MakeUnexpected("failed to listen on unix socket " + socket_path);
  return server;
}

void StopServing(const ServeConfig& cfg, PluginServices& plugin, grpc::Server& server,
                 const std::string& socket_path) {
  if (cfg.on_shutdown) cfg.on_shutdown();
  plugin.stdio.Stop();
  plugin.broker.Close();
  server.Shutdown(std::chrono::system_clock::now() + kStopDeadline);
  server.Wait();
  // gRPC removes the socket when its listener closes; this covers a listener that never
  // got that far.
  ::unlink(socket_path.c_str());
}

Result<std::shared_ptr<grpc::ServerCredentials>, std::string> MutualTlsCredentials(
    const std::string& client_cert_pem, HandshakeFields& fields) {
  if (auto checked = CheckPemCertificate(client_cert_pem); !checked) {
    return MakeUnexpected(checked.error());
  }
  auto cert = GenerateServerCertificate();
  if (!cert) return MakeUnexpected(cert.error());
  // Exactly the host's certificate is trusted, and the host must present it.
  grpc::SslServerCredentialsOptions options(
      GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
  options.pem_root_certs = client_cert_pem;
  options.pem_key_cert_pairs.push_back({cert->key_pem, cert->cert_pem});
  fields.server_cert_der = std::move(cert->cert_der);
  return grpc::SslServerCredentials(options);
}

Result<void, std::string> ServeNormal(const ServeConfig& cfg) {
  PluginServices plugin;
  InterruptWatcher interrupts(
      [] { tfplugin::log::Write(Level::Trace, "plugin received interrupt signal, ignoring"); });
  if (auto started = interrupts.Start(); !started) return started;

  auto socket_path = NewSocketPath();
  if (!socket_path) return MakeUnexpected(socket_path.error());
  HandshakeFields fields;
  fields.address = *socket_path;
  const char* multiplex = std::getenv("PLUGIN_MULTIPLEX_GRPC");
  fields.multiplex_field = multiplex && *multiplex;

  std::shared_ptr<grpc::ServerCredentials> creds = grpc::InsecureServerCredentials();
  const char* client_cert = std::getenv("PLUGIN_CLIENT_CERT");
  if (client_cert && *client_cert) {
    auto tls = MutualTlsCredentials(client_cert, fields);
    if (!tls) return MakeUnexpected(tls.error());
    creds = *tls;
  }

  auto server = StartServer(cfg, plugin, *socket_path, creds);
  if (!server) return MakeUnexpected(server.error());
  if (auto grouped = ApplySocketGroup(*socket_path); !grouped) {
    StopServing(cfg, plugin, **server, *socket_path);
    return grouped;
  }
  if (!WriteAll(1, HandshakeLine(fields))) {
    StopServing(cfg, plugin, **server, *socket_path);
    return MakeUnexpected("writing the handshake line failed");
  }

  // From here on the host reads standard error as log lines and standard output not at
  // all: the log keeps the original standard error, both descriptors go to the host's
  // stdio stream.
  int log_fd = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (log_fd >= 0) tfplugin::log::SetOutputFd(log_fd);
  if (auto forwarding = plugin.stdio.Start(); !forwarding) {
    tfplugin::log::Write(Level::Error, "standard output is not forwarded to the host",
                         {{"error", forwarding.error()}});
  }

  plugin.stop.Wait();
  StopServing(cfg, plugin, **server, *socket_path);
  tfplugin::log::SetOutputFd(2);
  if (log_fd >= 0) ::close(log_fd);
  return {};
}

// Starts the server on a thread of its own and waits for it a bounded time, so that a
// server that never comes up is reported instead of leaving a person's terminal hanging.
// After a timeout the process is about to end; a late server is stopped at once.
Result<ServerPtr, std::string> StartServerWithin(std::chrono::steady_clock::duration timeout,
                                                 const ServeConfig& cfg,
                                                 std::shared_ptr<PluginServices> plugin,
                                                 const std::string& socket_path) {
  struct Outcome {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;
    std::optional<Result<ServerPtr, std::string>> result;
  };
  auto outcome = std::make_shared<Outcome>();
  std::thread([outcome, plugin, cfg, socket_path] {
    auto result = StartServer(cfg, *plugin, socket_path, grpc::InsecureServerCredentials());
    std::lock_guard<std::mutex> lock(outcome->mu);
    if (outcome->abandoned) {
      if (result) (*result)->Shutdown(std::chrono::system_clock::now());
      return;
    }
    outcome->result = std::move(result);
    outcome->done = true;
    outcome->cv.notify_all();
  }).detach();

  std::unique_lock<std::mutex> lock(outcome->mu);
  if (!outcome->cv.wait_for(lock, timeout, [&] { return outcome->done; })) {
    outcome->abandoned = true;
    return MakeUnexpected(std::string("timeout waiting on reattach configuration"));
  }
  return std::move(*outcome->result);
}

Result<void, std::string> ServeDebug(const ServeConfig& cfg) {
  auto plugin = std::make_shared<PluginServices>();
  InterruptWatcher interrupts([plugin] { plugin->stop.Raise(); });
  if (auto started = interrupts.Start(); !started) return started;

  auto socket_path = NewSocketPath();
  if (!socket_path) return MakeUnexpected(socket_path.error());
  auto server = StartServerWithin(kReattachTimeout, cfg, plugin, *socket_path);
  if (!server) return MakeUnexpected(server.error());

  ReattachConfig reattach;
  reattach.provider_address = cfg.provider_address;
  reattach.pid = static_cast<int>(::getpid());
  reattach.address = *socket_path;
  WriteAll(1, ReattachInstructions(reattach));

  plugin->stop.Wait();
  StopServing(cfg, *plugin, **server, *socket_path);
  return {};
}

}  // namespace

int Run(const ServeConfig& cfg) {
  RouteGrpcLogging();
  if (!cfg.debug && !MagicCookieMatches(std::getenv(std::string(kMagicCookieKey).c_str()))) {
    WriteAll(2, kNotStartedByHostMessage);
    return 1;
  }
  if (const char* versions = std::getenv("PLUGIN_PROTOCOL_VERSIONS")) {
    // Only version 5 is served, whatever the host lists; a malformed entry is reported.
    for (const std::string& entry : InvalidProtocolVersions(versions)) {
      WriteAll(2, "server sent invalid plugin version " + GoQuote(entry) + "\n");
    }
  }
  auto served = cfg.debug ? ServeDebug(cfg) : ServeNormal(cfg);
  if (!served) {
    tfplugin::log::StdLog("[ERROR] Error starting provider: " + served.error());
    return 1;
  }
  return 0;
}

}  // namespace tfplugin::serve
