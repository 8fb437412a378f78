// The provider executable's process plumbing, seen from the host's side: command line,
// handshake, mutual TLS, the plugin services, interrupts, debug mode, and what the
// process writes after the handshake. The real executable is launched through the test
// host; stdio forwarding uses this test binary itself as a small provider (see
// ProbeProvider below), because it needs a provider that prints on request.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "health.grpc.pb.h"
#include "tfhost/launcher.h"
#include "tfplugin/log.h"
#include "tfplugin/serve/serve.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace std::chrono_literals;

constexpr const char* kProbeEnv = "ZARVO_E2E_SERVE_PROBE";

// ---- The probe provider: this binary, re-executed with kProbeEnv set. ----

class ProbeProvider final : public tfplugin5::Provider::Service {
 public:
  grpc::Status GetSchema(grpc::ServerContext*, const tfplugin5::GetProviderSchema::Request*,
                         tfplugin5::GetProviderSchema::Response*) override {
    std::printf("probe wrote on stdout\n");
    std::fflush(stdout);
    ssize_t ignored = ::write(2, "probe wrote on stderr\n", 22);
    (void)ignored;
    tfplugin::log::StdLog("[WARN] probe log line");
    return grpc::Status::OK;
  }
};

// Runs before main when the variable is set, and never returns then.
const bool kProbeRan = [] {
  if (!std::getenv(kProbeEnv)) return false;
  ProbeProvider provider;
  tfplugin::serve::ServeConfig cfg;
  cfg.services.push_back(&provider);
  cfg.on_shutdown = [] { std::printf("probe on_shutdown\n"); };
  std::_Exit(tfplugin::serve::Run(cfg));
}();

// ---- Helpers ----

tfhost::LaunchOptions ProviderOptions(std::vector<std::string> args = {}) {
  tfhost::LaunchOptions options;
  options.executable = ZARVO_PROVIDER_PATH;
  options.args = std::move(args);
  options.env["TF_LOG"] = "trace";
  options.env["TF_LOG_PROVIDER"] = std::nullopt;
  return options;
}

std::unique_ptr<tfhost::Plugin> MustLaunch(const tfhost::LaunchOptions& options) {
  auto plugin = tfhost::Plugin::Launch(options);
  EXPECT_TRUE(plugin.has_value()) << (plugin ? "" : plugin.error());
  return plugin ? std::move(*plugin) : nullptr;
}

grpc::Status HealthOver(const std::shared_ptr<grpc::Channel>& channel,
                        const std::string& service = "plugin",
                        grpc::health::v1::HealthCheckResponse* response = nullptr) {
  auto stub = grpc::health::v1::Health::NewStub(channel);
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + 3s);
  grpc::health::v1::HealthCheckRequest request;
  request.set_service(service);
  grpc::health::v1::HealthCheckResponse ignored;
  return stub->Check(&context, request, response ? response : &ignored);
}

grpc::Status GetSchema(tfplugin5::Provider::Stub& stub,
                       tfplugin5::GetProviderSchema::Response* response) {
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + 10s);
  tfplugin5::GetProviderSchema::Request request;
  return stub.GetSchema(&context, request, response);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::string kNotAPlugin =
    "This binary is a plugin. These are not meant to be executed directly.\n"
    "Please execute the program that consumes these plugins, which will\n"
    "load any plugins automatically\n";
const std::string kUsage =
    "Usage of terraform-provider-zarvo:\n"
    "  -debug\n"
    "    \tset to true to run the provider with support for debuggers like delve\n";

// ---- Started without the host ----

struct StartCase {
  std::vector<std::string> args;
  int status;
  std::string err;
};

TEST(ProviderStart, CommandLineAndMissingCookie) {
  const StartCase cases[] = {
      // Not started by the host: the option false, extra arguments and "--" change nothing.
      {{}, 1, kNotAPlugin},
      {{"-debug=false"}, 1, kNotAPlugin},
      {{"--debug=0"}, 1, kNotAPlugin},
      {{"extra", "-debug"}, 1, kNotAPlugin},
      {{"--", "-debug"}, 1, kNotAPlugin},
      {{"-debug=F", "extra", "-x"}, 1, kNotAPlugin},
      {{"-h"}, 0, kUsage},
      {{"--help"}, 0, kUsage},
      {{"-x"}, 2, "flag provided but not defined: -x\n" + kUsage},
      {{"-debug=yes"}, 2, "invalid boolean value \"yes\" for -debug: parse error\n" + kUsage},
      {{"---debug"}, 2, "bad flag syntax: ---debug\n" + kUsage},
  };
  for (const auto& c : cases) {
    auto options = ProviderOptions(c.args);
    options.magic_cookie = false;
    options.auto_mtls = false;
    auto finished = tfhost::RunToEnd(options, 10s);
    ASSERT_TRUE(finished.has_value()) << finished.error();
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(finished->status, c.status) << label;
    EXPECT_EQ(finished->err, c.err) << label;
    EXPECT_EQ(finished->out, "") << label;
  }
}

TEST(ProviderStart, WrongCookieIsRefused) {
  auto options = ProviderOptions();
  options.magic_cookie = false;
  options.env["TF_PLUGIN_MAGIC_COOKIE"] = "not-the-value";
  auto finished = tfhost::RunToEnd(options, 10s);
  ASSERT_TRUE(finished.has_value()) << finished.error();
  EXPECT_EQ(finished->status, 1);
  EXPECT_EQ(finished->err, kNotAPlugin);
  EXPECT_EQ(finished->out, "");
}

// ---- Normal mode ----

TEST(ProviderServe, HandshakeWithMutualTls) {
  auto options = ProviderOptions();
  options.env["PLUGIN_PROTOCOL_VERSIONS"] = "6,x5,5";
  auto plugin = MustLaunch(options);
  ASSERT_NE(plugin, nullptr);
  const auto& h = plugin->handshake();
  EXPECT_EQ(h.core_version, 1);
  EXPECT_EQ(h.protocol_version, 5);
  EXPECT_EQ(h.network, "unix");
  EXPECT_FALSE(h.multiplex.has_value());
  const char* tmp = std::getenv("TMPDIR");
  EXPECT_THAT(h.address, StartsWith(std::string(tmp && *tmp ? tmp : "/tmp") + "/plugin"));
  EXPECT_TRUE(PathExists(h.address));
  // Nothing but the line itself on standard output.
  const std::string out = plugin->Stdout();
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;

  auto cert = tfhost::ReadCertificate(h.server_cert_der);
  ASSERT_TRUE(cert.has_value()) << cert.error();
  EXPECT_THAT(cert->dns_names, ElementsAre("localhost"));
  EXPECT_TRUE(cert->is_ca);
  EXPECT_TRUE(cert->server_auth);
  EXPECT_TRUE(cert->client_auth);
  EXPECT_TRUE(cert->key_cert_sign);
  EXPECT_TRUE(cert->digital_signature);
  EXPECT_EQ(cert->key_type, "EC P-256");
  EXPECT_TRUE(cert->self_signed);
  EXPECT_LE(cert->not_before_offset_s, -29);
  EXPECT_GE(cert->not_before_offset_s, -120);

  auto health = plugin->connection().CheckHealth();
  ASSERT_TRUE(health.has_value()) << health.error();
  EXPECT_TRUE(*health);
  tfplugin5::GetProviderSchema::Response schema;
  grpc::Status status = GetSchema(plugin->provider(), &schema);
  EXPECT_TRUE(status.ok()) << status.error_message();
  EXPECT_TRUE(schema.server_capabilities().get_provider_schema_optional());

  // The malformed entry of the version list is reported and skipped.
  EXPECT_THAT(plugin->Stderr(), HasSubstr("server sent invalid plugin version \"x5\"\n"));

  std::string socket = h.address;
  auto exit_status = plugin->Shutdown();
  ASSERT_TRUE(exit_status.has_value()) << exit_status.error();
  EXPECT_EQ(*exit_status, 0);
  EXPECT_FALSE(PathExists(socket));
}

TEST(ProviderServe, PlaintextWithoutClientCertificate) {
  auto options = ProviderOptions();
  options.auto_mtls = false;
  options.env["PLUGIN_MULTIPLEX_GRPC"] = "1";
  auto plugin = MustLaunch(options);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->handshake().server_cert_der, "");
  EXPECT_EQ(plugin->handshake().multiplex, std::optional<std::string>("false"));
  EXPECT_THAT(plugin->Stdout(), HasSubstr("|grpc||false\n"));
  auto health = plugin->connection().CheckHealth();
  ASSERT_TRUE(health.has_value()) << health.error();
  EXPECT_TRUE(*health);

  // The health service answers for the server as a whole and for "plugin", and reports
  // any other service as unknown, as gRPC's own health service does.
  auto channel =
      tfhost::MakeChannel(tfhost::GrpcTarget("unix", plugin->handshake().address), "", nullptr);
  for (const char* service : {"", "plugin"}) {
    grpc::health::v1::HealthCheckResponse response;
    grpc::Status status = HealthOver(channel, service, &response);
    EXPECT_TRUE(status.ok()) << service << ": " << status.error_message();
    EXPECT_EQ(response.status(), grpc::health::v1::HealthCheckResponse::SERVING) << service;
  }
  EXPECT_EQ(HealthOver(channel, "tfplugin5.Provider").error_code(), grpc::StatusCode::NOT_FOUND);
  auto exit_status = plugin->Shutdown();
  ASSERT_TRUE(exit_status.has_value()) << exit_status.error();
  EXPECT_EQ(*exit_status, 0);
}

TEST(ProviderServe, SocketInTheDirectoryAndGroupTheHostNames) {
  char dir_template[] = "/tmp/serve-socket-dir-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  auto options = ProviderOptions();
  options.env["PLUGIN_UNIX_SOCKET_DIR"] = dir;
  options.env["PLUGIN_UNIX_SOCKET_GROUP"] = std::to_string(::getegid());
  auto plugin = MustLaunch(options);
  ASSERT_NE(plugin, nullptr);
  const std::string socket = plugin->handshake().address;
  EXPECT_THAT(socket, StartsWith(dir + "/plugin"));
  struct stat st;
  ASSERT_EQ(::stat(socket.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(st.st_gid, ::getegid());
  auto exit_status = plugin->Shutdown();
  ASSERT_TRUE(exit_status.has_value()) << exit_status.error();
  EXPECT_EQ(*exit_status, 0);
  EXPECT_FALSE(PathExists(socket));
  ::rmdir(dir.c_str());
}

TEST(ProviderServe, StartFailureIsLoggedThroughTheStandardLog) {
  auto options = ProviderOptions();
  options.env["PLUGIN_UNIX_SOCKET_DIR"] = "/nonexistent-socket-dir";
  auto finished = tfhost::RunToEnd(options, 10s);
  ASSERT_TRUE(finished.has_value()) << finished.error();
  EXPECT_NE(finished->status, 0);
  EXPECT_EQ(finished->out, "");
  std::vector<std::string> lines = Lines(finished->err);
  ASSERT_EQ(lines.size(), 1u) << finished->err;
  auto record = nlohmann::json::parse(lines[0], nullptr, false);
  EXPECT_EQ(record.value("@level", ""), "error") << lines[0];
  EXPECT_THAT(record.value("@message", ""),
              StartsWith("Error starting provider: creating /nonexistent-socket-dir/plugin"));
}

TEST(ProviderServe, RefusesClientsWithoutTheAnnouncedCertificate) {
  auto plugin = MustLaunch(ProviderOptions());
  ASSERT_NE(plugin, nullptr);
  auto cert = tfhost::ReadCertificate(plugin->handshake().server_cert_der);
  ASSERT_TRUE(cert.has_value());
  std::string target = tfhost::GrpcTarget("unix", plugin->handshake().address);

  auto stranger = tfhost::GenerateClientCertificate();
  ASSERT_TRUE(stranger.has_value());
  struct Attempt {
    const char* what;
    const tfhost::ClientCertificate* client_cert;
    bool tls;
  } attempts[] = {
      {"no client certificate", nullptr, true},
      {"another client certificate", &*stranger, true},
      {"plaintext", nullptr, false},
  };
  for (const auto& a : attempts) {
    auto channel = tfhost::MakeChannel(target, a.tls ? cert->pem : "", a.client_cert);
    EXPECT_FALSE(HealthOver(channel).ok()) << a.what;
  }
  // The host's own certificate still works.
  EXPECT_TRUE(HealthOver(tfhost::MakeChannel(target, cert->pem, &plugin->client_cert())).ok());

  auto exit_status = plugin->Shutdown();
  ASSERT_TRUE(exit_status.has_value()) << exit_status.error();
  EXPECT_EQ(*exit_status, 0);
  // What the server says about the refused handshakes reaches the host as log records:
  // after the handshake line's protocol warnings, standard error holds only JSON objects
  // with string level and message.
  std::vector<std::string> lines = Lines(plugin->Stderr());
  EXPECT_THAT(lines, ::testing::Not(IsEmpty()));
  for (const std::string& line : lines) {
    auto record = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(record.is_object()) << line;
    EXPECT_TRUE(record["@level"].is_string()) << line;
    EXPECT_TRUE(record["@message"].is_string()) << line;
  }
}

TEST(ProviderServe, InterruptIsLoggedAndIgnored) {
  auto plugin = MustLaunch(ProviderOptions());
  ASSERT_NE(plugin, nullptr);
  plugin->Signal(SIGINT);
  plugin->Signal(SIGINT);
  EXPECT_TRUE(plugin->WaitForStderr("plugin received interrupt signal, ignoring", 5s));
  EXPECT_FALSE(plugin->Wait(300ms).has_value()) << "the provider ended on SIGINT";
  auto health = plugin->connection().CheckHealth();
  ASSERT_TRUE(health.has_value()) << health.error();
  EXPECT_TRUE(*health);
  for (const std::string& line : Lines(plugin->Stderr())) {
    if (line.find("interrupt") == std::string::npos) continue;
    auto record = nlohmann::json::parse(line, nullptr, false);
    EXPECT_EQ(record.value("@level", ""), "trace") << line;
  }
  auto exit_status = plugin->Shutdown();
  ASSERT_TRUE(exit_status.has_value()) << exit_status.error();
  EXPECT_EQ(*exit_status, 0);
}

// ---- Output after the handshake (the probe provider) ----

TEST(ProviderServe, OutputAfterTheHandshakeTravelsOverTheStdioStream) {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  tfhost::LaunchOptions options;
  options.executable.assign(self, static_cast<size_t>(n));
  options.env[kProbeEnv] = "1";
  options.env["TF_LOG"] = "trace";
  options.env["TF_LOG_PROVIDER"] = std::nullopt;
  auto plugin = MustLaunch(options);
  ASSERT_NE(plugin, nullptr);

  tfplugin5::GetProviderSchema::Response schema;
  ASSERT_TRUE(GetSchema(plugin->provider(), &schema).ok());
  auto& connection = plugin->connection();
  EXPECT_TRUE(connection.WaitForStdio(plugin::StdioData::STDOUT, "probe wrote on stdout\n", 5s));
  EXPECT_TRUE(connection.WaitForStdio(plugin::StdioData::STDERR, "probe wrote on stderr\n", 5s));

  auto exit_status = plugin->Shutdown();
  ASSERT_TRUE(exit_status.has_value()) << exit_status.error();
  EXPECT_EQ(*exit_status, 0);
  // on_shutdown ran before the stream ended, and its output still went over it.
  EXPECT_TRUE(connection.WaitForStdioEnd(5s));
  EXPECT_THAT(connection.StdioText(plugin::StdioData::STDOUT), HasSubstr("probe on_shutdown\n"));

  // Standard output carried only the handshake line; the original standard error only
  // log records, the standard log's line among them.
  const std::string out = plugin->Stdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  bool found = false;
  for (const std::string& line : Lines(plugin->Stderr())) {
    auto record = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(record.is_object()) << line;
    if (record.value("@message", "") == "probe log line") {
      found = true;
      EXPECT_EQ(record.value("@level", ""), "warn");
    }
  }
  EXPECT_TRUE(found) << plugin->Stderr();
}

// ---- Debug mode ----

TEST(ProviderDebug, PrintsReattachBlockServesAndEndsOnInterrupt) {
  const std::vector<std::string> variants[] = {{"-debug"}, {"--debug"}, {"-debug=true", "extra"}};
  for (const auto& args : variants) {
    std::string label = ::testing::PrintToString(args);
    auto options = ProviderOptions(args);
    options.magic_cookie = false;
    auto launched = tfhost::Plugin::LaunchDebug(options);
    ASSERT_TRUE(launched.has_value()) << label << ": " << launched.error();
    auto& plugin = **launched;

    const std::string out = plugin.Stdout();
    EXPECT_THAT(out, StartsWith("Provider started. To attach Terraform CLI, set the "
                                "TF_REATTACH_PROVIDERS environment variable with the "
                                "following:\n\n\tTF_REATTACH_PROVIDERS='{\"provider\":{"))
        << label;
    EXPECT_EQ(out.substr(out.size() - 3), "'\n\n") << label;
    const auto& r = plugin.reattach();
    EXPECT_EQ(r.provider_address, "provider");
    EXPECT_EQ(r.protocol, "grpc");
    EXPECT_EQ(r.protocol_version, 5);
    EXPECT_TRUE(r.test);
    EXPECT_EQ(r.pid, plugin.pid());
    EXPECT_EQ(r.network, "unix");

    tfplugin5::GetProviderSchema::Response schema;
    EXPECT_TRUE(GetSchema(plugin.provider(), &schema).ok()) << label;
    // The host does not shut a reattached provider down: later runs connect again.
    for (int run = 0; run < 2; ++run) {
      auto channel = tfhost::MakeChannel(tfhost::GrpcTarget(r.network, r.address), "", nullptr);
      auto connection = tfhost::Connection::Open(channel, 5s);
      ASSERT_TRUE(connection.has_value()) << connection.error();
      auto health = (*connection)->CheckHealth();
      ASSERT_TRUE(health.has_value()) << health.error();
      EXPECT_TRUE(*health);
    }

    auto exit_status = plugin.Shutdown();  // SIGINT in debug mode
    ASSERT_TRUE(exit_status.has_value()) << exit_status.error();
    EXPECT_EQ(*exit_status, 0) << label;
    EXPECT_FALSE(PathExists(r.address));
  }
}

}  // namespace
