// The shipped executable against a registrar that speaks HTTPS: its statically linked TLS
// stack must verify the server against the trusted roots, take other roots from
// SSL_CERT_FILE as the platform's tools do, and refuse a server it cannot verify.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "sandbox/test_certificate.h"
#include "tfhost/host.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
namespace fs = std::filesystem;

class HttpsRegistrar : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("https-e2e-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    auto cert = tools::sandbox::GenerateTestCertificate();
    ASSERT_TRUE(cert.has_value()) << cert.error();
    Write("ca.pem", cert->ca_pem);
    Write("cert.pem", cert->cert_pem);
    Write("key.pem", cert->key_pem);
    auto sandbox = tools::sandbox::Sandbox::Start(
        {.cert_file = (dir_ / "cert.pem").string(), .key_file = (dir_ / "key.pem").string()});
    ASSERT_TRUE(sandbox.has_value()) << sandbox.error();
    sandbox_ = std::move(*sandbox);
    ASSERT_EQ(sandbox_->Url().rfind("https://", 0), 0u) << sandbox_->Url();
  }

  void TearDown() override {
    if (sandbox_) sandbox_->Stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
  }

  // Launches the provider with the given roots file (none: the system's) and configures
  // it against the sandbox, which logs in over HTTPS.
  tfhost::Diags Configure(const std::optional<fs::path>& roots) {
    tfhost::LaunchOptions opts;
    opts.executable = ZARVO_PROVIDER_PATH;
    opts.env["ZARVO_COOKIE_FILE"] = (dir_ / "cookies.json").string();
    opts.env["SSL_CERT_DIR"] = std::nullopt;
    opts.env["SSL_CERT_FILE"] = roots ? std::optional(roots->string()) : std::nullopt;
    auto host = tfhost::Host::Launch(opts);
    EXPECT_TRUE(host.has_value()) << (host ? "" : host.error());
    if (!host) return {};
    auto config = (*host)->ProviderConfigValue({{"api_url", sandbox_->Url()},
                                                {"username", "sandbox-user"},
                                                {"password", "sandbox-password"}});
    EXPECT_TRUE(config.has_value()) << (config ? "" : config.error());
    tfhost::Diags diags = config ? (*host)->Configure(*config) : tfhost::Diags{};
    EXPECT_THAT((*host)->violations(), IsEmpty());
    auto status = (*host)->Shutdown();
    EXPECT_TRUE(status.has_value() && *status == 0);
    return diags;
  }

  fs::path dir_;
  std::unique_ptr<tools::sandbox::Sandbox> sandbox_;
};

TEST_F(HttpsRegistrar, LogsInWhenSslCertFileNamesTheRoot) {
  EXPECT_THAT(Configure(dir_ / "ca.pem"), IsEmpty());
  bool logged_in = false;
  for (const auto& r : sandbox_->Requests()) logged_in |= r.rpc_method == "account.login";
  EXPECT_TRUE(logged_in);
}

TEST_F(HttpsRegistrar, RefusesAServerTheSystemRootsDoNotVouchFor) {
  tfhost::Diags diags = Configure(std::nullopt);
  ASSERT_TRUE(tfhost::HasError(diags));
  EXPECT_THAT(tfhost::ToString(diags), HasSubstr("certificate"));
  for (const auto& r : sandbox_->Requests()) EXPECT_NE(r.rpc_method, "account.login");
}

}  // namespace
