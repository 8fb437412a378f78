#include "tfhost/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <nlohmann/json.hpp>
#include "health.grpc.pb.h"

extern char** environ;

namespace tfhost {

namespace {

using tfplugin::MakeUnexpected;
using Clock = std::chrono::steady_clock;

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::optional<int> ParseInt(std::string_view s) {
  if (s.empty() || s.size() > 9) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::optional<int> DecodeWaitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

struct Spawned {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
};

Result<Spawned> Spawn(const LaunchOptions& options, const ClientCertificate* client_cert) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string_view::npos) env[std::string(entry.substr(0, eq))] = entry.substr(eq + 1);
  }
  if (options.magic_cookie) env["TF_PLUGIN_MAGIC_COOKIE"] = std::string(kMagicCookieValue);
  env["PLUGIN_PROTOCOL_VERSIONS"] = "6,5";
  env["PLUGIN_MIN_PORT"] = "10000";
  env["PLUGIN_MAX_PORT"] = "25000";
  if (client_cert) env["PLUGIN_CLIENT_CERT"] = client_cert->cert_pem;
  for (const auto& [key, value] : options.env) {
    if (value) {
      env[key] = *value;
    } else {
      env.erase(key);
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [key, value] : env) env_strings.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings = {options.executable};
  arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return MakeUnexpected(std::string("pipe failed"));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return MakeUnexpected(std::string("pipe failed"));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.inherit_stdin) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The child starts with no signal blocked, whatever this thread blocks (a host that
  // waits for Ctrl-C on a thread of its own blocks SIGINT everywhere else).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  Spawned spawned;
  int rc = posix_spawn(&spawned.pid, options.executable.c_str(), &actions, &attributes, argv.data(),
                       envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return MakeUnexpected("starting " + options.executable + ": " + std::strerror(rc));
  }
  spawned.out_fd = out[0];
  spawned.err_fd = err[0];
  return spawned;
}

}  // namespace

Result<std::string> DecodeRawStdBase64(std::string_view text) {
  for (char c : text) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/')) {
      return MakeUnexpected("invalid character '" + std::string(1, c) +
                            "' in unpadded standard base64");
    }
  }
  if (text.size() % 4 == 1) return MakeUnexpected(std::string("truncated base64"));
  size_t pad = (4 - text.size() % 4) % 4;
  std::string padded = std::string(text) + std::string(pad, '=');
  std::string out(padded.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(padded.data()),
                          static_cast<int>(padded.size()));
  if (n < 0) return MakeUnexpected(std::string("invalid base64"));
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

Result<Handshake> ParseHandshakeLine(std::string_view line, bool expect_tls) {
  if (line.empty() || line.back() != '\n') {
    return MakeUnexpected(std::string("handshake line does not end with a newline"));
  }
  line.remove_suffix(1);
  auto fields = Split(line, '|');
  if (fields.size() != 6 && fields.size() != 7) {
    return MakeUnexpected("handshake line has " + std::to_string(fields.size()) +
                          " fields, want 6 or 7: " + std::string(line));
  }
  Handshake h;
  auto core = ParseInt(fields[0]);
  auto proto = ParseInt(fields[1]);
  if (!core || *core != 1)
    return MakeUnexpected("core protocol is not 1: " + std::string(fields[0]));
  if (!proto || (*proto != 5 && *proto != 6)) {
    return MakeUnexpected("protocol version not offered: " + std::string(fields[1]));
  }
  h.core_version = *core;
  h.protocol_version = *proto;
  h.network = fields[2];
  h.address = fields[3];
  h.protocol = fields[4];
  if (h.network != "unix" && h.network != "tcp") {
    return MakeUnexpected("unknown network type: " + h.network);
  }
  if (h.address.empty()) return MakeUnexpected(std::string("empty address"));
  if (h.protocol != "grpc") return MakeUnexpected("wire protocol is not grpc: " + h.protocol);
  if (expect_tls) {
    // The host takes shorter texts for "no certificate".
    if (fields[5].size() <= 50) {
      return MakeUnexpected(std::string("no server certificate although mutual TLS was asked"));
    }
    auto der = DecodeRawStdBase64(fields[5]);
    if (!der) return MakeUnexpected("error parsing server cert: " + der.error());
    if (auto cert = ReadCertificate(*der); !cert) {
      return MakeUnexpected("error parsing server cert: " + cert.error());
    }
    h.server_cert_der = std::move(*der);
  } else if (!fields[5].empty()) {
    return MakeUnexpected(std::string("server certificate announced without mutual TLS"));
  }
  if (fields.size() == 7) h.multiplex = std::string(fields[6]);
  return h;
}

Result<Reattach> ParseReattachBlock(std::string_view text) {
  constexpr std::string_view kPrefix = "\tTF_REATTACH_PROVIDERS=";
  auto at = text.find(kPrefix);
  if (at == std::string_view::npos) return MakeUnexpected(std::string("no reattach line"));
  std::string_view line = text.substr(at + kPrefix.size());
  line = line.substr(0, line.find('\n'));
  if (line.size() < 2 || line.front() != '\'' || line.back() != '\'') {
    return MakeUnexpected("reattach value is not single-quoted: " + std::string(line));
  }
  line = line.substr(1, line.size() - 2);
  std::string json;
  constexpr std::string_view kQuotedQuote = "'\"'\"'";
  while (!line.empty()) {
    if (line.substr(0, kQuotedQuote.size()) == kQuotedQuote) {
      json += '\'';
      line.remove_prefix(kQuotedQuote.size());
    } else if (line.front() == '\'') {
      return MakeUnexpected(std::string("unescaped single quote in the reattach value"));
    } else {
      json += line.front();
      line.remove_prefix(1);
    }
  }
  auto parsed = nlohmann::json::parse(json, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || parsed.size() != 1) {
    return MakeUnexpected("reattach value is not an object with one provider: " + json);
  }
  try {
    Reattach r;
    r.provider_address = parsed.begin().key();
    const auto& entry = parsed.begin().value();
    r.protocol = entry.at("Protocol").get<std::string>();
    r.protocol_version = entry.at("ProtocolVersion").get<int>();
    r.pid = entry.at("Pid").get<int>();
    r.test = entry.at("Test").get<bool>();
    r.network = entry.at("Addr").at("Network").get<std::string>();
    r.address = entry.at("Addr").at("String").get<std::string>();
    return r;
  } catch (const nlohmann::json::exception& e) {
    return MakeUnexpected("reattach value: " + std::string(e.what()));
  }
}

std::string GrpcTarget(const std::string& network, const std::string& address) {
  return (network == "unix" ? "unix:" : "ipv4:") + address;
}

std::shared_ptr<grpc::Channel> MakeChannel(const std::string& target,
                                           const std::string& server_cert_pem,
                                           const ClientCertificate* client_cert) {
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(INT_MAX);
  args.SetMaxSendMessageSize(INT_MAX);
  // Every channel its own connection: a test's refused handshake must not be shared.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  std::shared_ptr<grpc::ChannelCredentials> creds;
  if (server_cert_pem.empty()) {
    creds = grpc::InsecureChannelCredentials();
  } else {
    grpc::SslCredentialsOptions options;
    options.pem_root_certs = server_cert_pem;
    if (client_cert) {
      options.pem_private_key = client_cert->key_pem;
      options.pem_cert_chain = client_cert->cert_pem;
    }
    creds = grpc::SslCredentials(options);
    args.SetSslTargetNameOverride("localhost");
  }
  return grpc::CreateCustomChannel(target, creds, args);
}

// ---- Connection ----

Connection::Connection(std::shared_ptr<grpc::Channel> channel)
    : channel_(std::move(channel)),
      provider_(tfplugin5::Provider::NewStub(channel_)),
      controller_(plugin::GRPCController::NewStub(channel_)) {}

Result<std::unique_ptr<Connection>> Connection::Open(std::shared_ptr<grpc::Channel> channel,
                                                     std::chrono::milliseconds timeout) {
  if (!channel->WaitForConnected(std::chrono::system_clock::now() + timeout)) {
    return MakeUnexpected(std::string("could not connect to the plugin"));
  }
  std::unique_ptr<Connection> c(new Connection(std::move(channel)));
  c->stdio_thread_ = std::thread(&Connection::ReadStdio, c.get());
  c->broker_thread_ = std::thread(&Connection::HoldBroker, c.get());
  return c;
}

Connection::~Connection() {
  stdio_context_.TryCancel();
  broker_context_.TryCancel();
  if (stdio_thread_.joinable()) stdio_thread_.join();
  if (broker_thread_.joinable()) broker_thread_.join();
}

void Connection::ReadStdio() {
  auto stub = plugin::GRPCStdio::NewStub(channel_);
  plugin::Empty request;
  auto reader = stub->StreamStdio(&stdio_context_, request);
  plugin::StdioData data;
  while (reader->Read(&data)) {
    std::lock_guard<std::mutex> lock(mu_);
    (data.channel() == plugin::StdioData::STDERR ? stderr_ : stdout_) += data.data();
    cv_.notify_all();
  }
  reader->Finish();
  std::lock_guard<std::mutex> lock(mu_);
  stdio_ended_ = true;
  cv_.notify_all();
}

void Connection::HoldBroker() {
  auto stub = plugin::GRPCBroker::NewStub(channel_);
  auto stream = stub->StartStream(&broker_context_);
  plugin::ConnInfo info;
  while (stream->Read(&info)) {
  }
  // Closing our half ends the call on the server too; left open, it would hold the
  // server's shutdown until its deadline.
  stream->WritesDone();
  stream->Finish();
}

Result<bool> Connection::CheckHealth(std::chrono::milliseconds timeout) {
  auto stub = grpc::health::v1::Health::NewStub(channel_);
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + timeout);
  grpc::health::v1::HealthCheckRequest request;
  request.set_service("plugin");
  grpc::health::v1::HealthCheckResponse response;
  grpc::Status status = stub->Check(&context, request, &response);
  if (!status.ok()) return MakeUnexpected("health check: " + status.error_message());
  return response.status() == grpc::health::v1::HealthCheckResponse::SERVING;
}

std::string Connection::StdioText(plugin::StdioData::Channel channel) {
  std::lock_guard<std::mutex> lock(mu_);
  return channel == plugin::StdioData::STDERR ? stderr_ : stdout_;
}

bool Connection::WaitForStdio(plugin::StdioData::Channel channel, std::string_view needle,
                              std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] {
    const std::string& text = channel == plugin::StdioData::STDERR ? stderr_ : stdout_;
    return text.find(needle) != std::string::npos;
  });
}

bool Connection::WaitForStdioEnd(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return stdio_ended_; });
}

// ---- Plugin ----

Result<std::unique_ptr<Plugin>> Plugin::Launch(const LaunchOptions& options) {
  return Start(options, false);
}

Result<std::unique_ptr<Plugin>> Plugin::LaunchDebug(const LaunchOptions& options) {
  return Start(options, true);
}

Result<std::unique_ptr<Plugin>> Plugin::Start(const LaunchOptions& options, bool debug) {
  std::unique_ptr<Plugin> p(new Plugin());
  p->debug_ = debug;
  bool tls = options.auto_mtls && !debug;
  if (tls) {
    auto cert = GenerateClientCertificate();
    if (!cert) return MakeUnexpected(cert.error());
    p->client_cert_ = std::move(*cert);
  }
  auto spawn_time = Clock::now();
  auto spawned = Spawn(options, tls ? &p->client_cert_ : nullptr);
  if (!spawned) return MakeUnexpected(spawned.error());
  p->pid_ = spawned->pid;
  p->stdout_thread_ = std::thread(&Plugin::Drain, p.get(), spawned->out_fd, &p->stdout_);
  p->stderr_thread_ = std::thread(&Plugin::Drain, p.get(), spawned->err_fd, &p->stderr_);

  auto start_text = p->ReadStart(debug, options.start_timeout);
  if (!start_text) return MakeUnexpected(start_text.error());
  p->start_latency_ = Clock::now() - spawn_time;

  std::string target;
  std::string server_pem;
  if (debug) {
    auto reattach = ParseReattachBlock(*start_text);
    if (!reattach) return MakeUnexpected(reattach.error());
    p->reattach_ = std::move(*reattach);
    target = GrpcTarget(p->reattach_.network, p->reattach_.address);
  } else {
    auto handshake = ParseHandshakeLine(*start_text, tls);
    if (!handshake) return MakeUnexpected(handshake.error());
    p->handshake_ = std::move(*handshake);
    target = GrpcTarget(p->handshake_.network, p->handshake_.address);
    if (tls) server_pem = ReadCertificate(p->handshake_.server_cert_der)->pem;
  }
  auto connection = Connection::Open(
      MakeChannel(target, server_pem, tls ? &p->client_cert_ : nullptr), std::chrono::seconds(10));
  if (!connection) return MakeUnexpected(connection.error());
  p->connection_ = std::move(*connection);
  return p;
}

void Plugin::Drain(int fd, std::string* sink) {
  char buf[16384];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard<std::mutex> lock(mu_);
    sink->append(buf, static_cast<size_t>(n));
    cv_.notify_all();
  }
  ::close(fd);
  std::lock_guard<std::mutex> lock(mu_);
  // An empty append still wakes waiters, who then see that the process ended.
  cv_.notify_all();
}

Result<std::string> Plugin::ReadStart(bool debug, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  auto complete = [&]() -> std::optional<std::string> {
    if (!debug) {
      auto nl = stdout_.find('\n');
      if (nl == std::string::npos) return std::nullopt;
      return stdout_.substr(0, nl + 1);
    }
    auto at = stdout_.find("\tTF_REATTACH_PROVIDERS=");
    if (at == std::string::npos) return std::nullopt;
    auto end = stdout_.find("\n\n", at);
    if (end == std::string::npos) return std::nullopt;
    return stdout_.substr(0, end + 2);
  };
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
    if (auto text = complete()) return *text;
    lock.unlock();
    bool running = Running();
    lock.lock();
    if (!running) {
      if (auto text = complete()) return *text;
      return MakeUnexpected("plugin exited before the handshake (status " +
                            std::to_string(status_.value_or(-1)) + "): " + stderr_);
    }
    if (Clock::now() >= deadline) {
      return MakeUnexpected("timeout waiting for the handshake; stdout so far: " + stdout_);
    }
    cv_.wait_for(lock, std::chrono::milliseconds(20));
  }
}

bool Plugin::Running() {
  if (status_ || pid_ < 0) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    status_ = DecodeWaitStatus(status);
    return !status_.has_value();
  }
  return r == 0;
}

std::optional<int> Plugin::Wait(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (Running()) {
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

void Plugin::Signal(int signo) {
  if (Running()) ::kill(pid_, signo);
}

Result<int> Plugin::Shutdown(std::chrono::milliseconds timeout) {
  if (debug_) {
    Signal(SIGINT);
  } else if (connection_) {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + timeout);
    plugin::Empty request;
    plugin::Empty response;
    // Like the host, go on to wait and kill whatever the reply.
    connection_->controller().Shutdown(&context, request, &response);
  }
  if (auto status = Wait(timeout)) return *status;
  Signal(SIGKILL);
  if (auto status = Wait(std::chrono::seconds(5))) return *status;
  return MakeUnexpected(std::string("plugin did not end even after SIGKILL"));
}

std::string Plugin::Stdout() {
  std::lock_guard<std::mutex> lock(mu_);
  return stdout_;
}

std::string Plugin::Stderr() {
  std::lock_guard<std::mutex> lock(mu_);
  return stderr_;
}

bool Plugin::WaitForStderr(std::string_view needle, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return stderr_.find(needle) != std::string::npos; });
}

Plugin::~Plugin() {
  if (Running()) {
    ::kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(5));
  }
  connection_.reset();
  if (stdout_thread_.joinable()) stdout_thread_.join();
  if (stderr_thread_.joinable()) stderr_thread_.join();
}

// ---- RunToEnd ----

Result<Finished> RunToEnd(const LaunchOptions& options, std::chrono::milliseconds timeout,
                          const std::function<void(pid_t)>& started) {
  std::optional<ClientCertificate> cert;
  if (options.auto_mtls) {
    auto made = GenerateClientCertificate();
    if (!made) return MakeUnexpected(made.error());
    cert = std::move(*made);
  }
  auto spawned = Spawn(options, cert ? &*cert : nullptr);
  if (!spawned) return MakeUnexpected(spawned.error());
  if (started) started(spawned->pid);
  Finished finished;
  auto drain = [](int fd, std::string* sink) {
    char buf[16384];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      sink->append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
  };
  std::thread out_thread(drain, spawned->out_fd, &finished.out);
  std::thread err_thread(drain, spawned->err_fd, &finished.err);
  auto deadline = Clock::now() + timeout;
  int status = 0;
  bool ended = false;
  while (!ended) {
    pid_t r = ::waitpid(spawned->pid, &status, WNOHANG);
    if (r == spawned->pid) {
      ended = true;
    } else if (Clock::now() >= deadline) {
      ::kill(spawned->pid, SIGKILL);
      ::waitpid(spawned->pid, &status, 0);
      out_thread.join();
      err_thread.join();
      return MakeUnexpected("process did not end in time; stdout: " + finished.out);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  out_thread.join();
  err_thread.join();
  finished.status = DecodeWaitStatus(status).value_or(-1);
  return finished;
}

}  // namespace tfhost
