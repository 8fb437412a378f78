// The launching half of the test host: starts a provider executable the way the host
// does (handshake environment, captured output, automatic mutual TLS), reads and checks
// the handshake line, connects over gRPC and opens the streams the host opens on every
// connection (stdio, broker). In debug mode it reads the reattach block instead and
// connects in plaintext, as the host does with TF_REATTACH_PROVIDERS.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "plugin.grpc.pb.h"
#include "tfhost/client_cert.h"
#include "tfplugin/result.h"
#include "tfplugin5.grpc.pb.h"

namespace tfhost {

template <class T>
using Result = tfplugin::Result<T, std::string>;

inline constexpr std::string_view kMagicCookieValue =
    "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2";

// The fields of a handshake line, checked one by one.
struct Handshake {
  int core_version = 0;
  int protocol_version = 0;
  std::string network;
  std::string address;
  std::string protocol;
  std::string server_cert_der;           // decoded from field 6; empty without TLS
  std::optional<std::string> multiplex;  // field 7
};

// Decodes unpadded standard base64, the form tfplugin::serve::RawStdBase64 writes.
Result<std::string> DecodeRawStdBase64(std::string_view text);

// Parses "1|5|unix|/path|grpc|<base64 DER>[|multiplex]\n". With expect_tls the sixth field
// must hold a certificate (unpadded standard base64 of DER), without it must be empty.
Result<Handshake> ParseHandshakeLine(std::string_view line, bool expect_tls);

// The reattach configuration that debug mode prints.
struct Reattach {
  std::string provider_address;
  std::string protocol;
  int protocol_version = 0;
  int pid = 0;
  bool test = false;
  std::string network;
  std::string address;
};

// Finds the "\tTF_REATTACH_PROVIDERS='...'" line in the text, undoes its shell quoting
// and reads the JSON, which must name exactly one provider.
Result<Reattach> ParseReattachBlock(std::string_view text);

// gRPC target for an announced address ("unix:/path" or "ipv4:host:port").
std::string GrpcTarget(const std::string& network, const std::string& address);

// A channel with the host's settings: mutual TLS with the client certificate (none when
// client_cert is null) trusting only server_cert_pem, host name "localhost", no message
// size limit. With an empty server_cert_pem: plaintext.
std::shared_ptr<grpc::Channel> MakeChannel(const std::string& target,
                                           const std::string& server_cert_pem,
                                           const ClientCertificate* client_cert);

// One connection as the host holds it: the stubs, and the stdio and broker streams that
// the host opens right after connecting. Data arriving over the stdio stream is kept.
class Connection {
 public:
  // Waits until the channel is connected (the TLS handshake included).
  static Result<std::unique_ptr<Connection>> Open(std::shared_ptr<grpc::Channel> channel,
                                                  std::chrono::milliseconds timeout);
  ~Connection();

  tfplugin5::Provider::Stub& provider() { return *provider_; }
  plugin::GRPCController::Stub& controller() { return *controller_; }
  const std::shared_ptr<grpc::Channel>& channel() const { return channel_; }

  // Health of the service "plugin" (true when SERVING).
  Result<bool> CheckHealth(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Stdio stream content so far, per channel.
  std::string StdioText(plugin::StdioData::Channel channel);
  // Waits until the stdio stream carried `needle` on the channel; false on timeout.
  bool WaitForStdio(plugin::StdioData::Channel channel, std::string_view needle,
                    std::chrono::milliseconds timeout);
  // Waits until the provider ended the stdio stream; false on timeout.
  bool WaitForStdioEnd(std::chrono::milliseconds timeout);

 private:
  explicit Connection(std::shared_ptr<grpc::Channel> channel);
  void ReadStdio();
  void HoldBroker();

  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<tfplugin5::Provider::Stub> provider_;
  std::unique_ptr<plugin::GRPCController::Stub> controller_;

  grpc::ClientContext stdio_context_;
  grpc::ClientContext broker_context_;
  std::thread stdio_thread_;
  std::thread broker_thread_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::string stdout_;        // guarded by mu_
  std::string stderr_;        // guarded by mu_
  bool stdio_ended_ = false;  // guarded by mu_
};

// The child process and its captured output.
struct LaunchOptions {
  std::string executable;
  std::vector<std::string> args;
  // Set (or, with an empty optional, removed) on top of this process's environment.
  std::map<std::string, std::optional<std::string>> env;
  bool magic_cookie = true;
  bool auto_mtls = true;       // PLUGIN_CLIENT_CERT with a fresh client certificate
  bool inherit_stdin = false;  // else /dev/null
  std::chrono::milliseconds start_timeout{std::chrono::seconds(60)};
};

class Plugin {
 public:
  // Starts the executable as the host does, reads and checks the handshake line and
  // connects. The error includes the process's standard error when it ended early.
  static Result<std::unique_ptr<Plugin>> Launch(const LaunchOptions& options);
  // Starts the executable in debug mode (the caller passes "-debug"), reads the reattach
  // block and connects in plaintext.
  static Result<std::unique_ptr<Plugin>> LaunchDebug(const LaunchOptions& options);

  ~Plugin();  // kills a process that is still running

  pid_t pid() const { return pid_; }
  const Handshake& handshake() const { return handshake_; }
  const Reattach& reattach() const { return reattach_; }
  const ClientCertificate& client_cert() const { return client_cert_; }
  // From spawning the process to having read its whole handshake line (or reattach block).
  std::chrono::nanoseconds start_latency() const { return start_latency_; }
  Connection& connection() { return *connection_; }
  // Drops the connection (its streams are cancelled), as the host does after Shutdown.
  void CloseConnection() { connection_.reset(); }
  tfplugin5::Provider::Stub& provider() { return connection_->provider(); }
  plugin::GRPCController::Stub& controller() { return connection_->controller(); }

  // Everything the process wrote on its own standard output and standard error (the
  // handshake line or reattach block included).
  std::string Stdout();
  std::string Stderr();
  bool WaitForStderr(std::string_view needle, std::chrono::milliseconds timeout);

  // Asks the provider to shut down (debug mode: sends SIGINT), waits for it to exit and
  // kills it after the timeout, as the host does. Returns the exit status (128 + signal
  // number when a signal ended it).
  Result<int> Shutdown(std::chrono::milliseconds timeout = std::chrono::seconds(2));

  // Waits for the process to end; nothing when the timeout passed first.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  void Signal(int signo);
  bool Running();

 private:
  Plugin() = default;
  static Result<std::unique_ptr<Plugin>> Start(const LaunchOptions& options, bool debug);
  // Reads standard output until `done` says the start text is complete.
  Result<std::string> ReadStart(bool debug, std::chrono::milliseconds timeout);
  void Drain(int fd, std::string* sink);

  pid_t pid_ = -1;
  std::optional<int> status_;
  Handshake handshake_;
  Reattach reattach_;
  ClientCertificate client_cert_;
  std::unique_ptr<Connection> connection_;
  bool debug_ = false;
  std::chrono::nanoseconds start_latency_{0};

  std::mutex mu_;
  std::condition_variable cv_;
  std::string stdout_;  // guarded by mu_
  std::string stderr_;  // guarded by mu_
  std::thread stdout_thread_;
  std::thread stderr_thread_;
};

// Result of running an executable to its end (for a start that is expected to fail).
struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};
// `started`, when given, learns the process id as soon as it runs (to signal it, say).
Result<Finished> RunToEnd(const LaunchOptions& options, std::chrono::milliseconds timeout,
                          const std::function<void(pid_t)>& started = nullptr);

}  // namespace tfhost
