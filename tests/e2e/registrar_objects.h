// The fixture of the end-to-end tests of registrar objects: a sandbox registrar and the
// real provider executable, launched and configured by the test host as Terraform does,
// with helpers to look at the registrar from outside.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "tfhost/host.h"

namespace e2e {

using nlohmann::json;
using tfhost::Host;
using tfplugin::Value;
using tools::sandbox::Sandbox;

class RegistrarObjects : public ::testing::Test {
 protected:
  // How the sandbox registrar is started.
  virtual tools::sandbox::SandboxOptions SandboxSettings() const { return {}; }

  void SetUp() override {
    auto sandbox = Sandbox::Start(SandboxSettings());
    ASSERT_TRUE(sandbox.has_value()) << sandbox.error();
    sandbox_ = std::move(*sandbox);

    dir_ = std::filesystem::temp_directory_path() /
           ("records-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    LaunchProvider();
    sandbox_->ClearRequests();
  }

  // Starts the provider as Terraform does and configures it; the configuration's
  // diagnostics.
  tfhost::Diags StartProvider(std::optional<std::string> zone_listing_max_age) {
    tfhost::LaunchOptions opts;
    opts.executable = ZARVO_PROVIDER_PATH;
    opts.env["ZARVO_COOKIE_FILE"] = (dir_ / "cookies.json").string();
    opts.env["ZARVO_ZONE_LISTING_MAX_AGE"] = std::move(zone_listing_max_age);
    auto host = Host::Launch(opts);
    if (!host) return {{true, "launch failed", host.error(), ""}};
    host_ = std::move(*host);
    auto cfg = host_->ProviderConfigValue({{"api_url", sandbox_->Url()},
                                           {"username", "sandbox-user"},
                                           {"password", "sandbox-password"}});
    if (!cfg) return {{true, "provider configuration", cfg.error(), ""}};
    return host_->Configure(*cfg);
  }

  void LaunchProvider(std::optional<std::string> zone_listing_max_age = std::nullopt) {
    auto diags = StartProvider(std::move(zone_listing_max_age));
    ASSERT_FALSE(tfhost::HasError(diags)) << tfhost::ToString(diags);
  }

  void StopProvider() {
    EXPECT_THAT(host_->violations(), ::testing::IsEmpty());
    auto status = host_->Shutdown();
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ(*status, 0);
    host_.reset();
  }

  // What the next terraform command does: a new provider process, which has seen none of
  // the zone listings of the last one.
  void RestartProvider(std::optional<std::string> zone_listing_max_age = std::nullopt) {
    StopProvider();
    LaunchProvider(std::move(zone_listing_max_age));
  }

  void TearDown() override {
    if (host_) StopProvider();
    if (sandbox_) sandbox_->Stop();
    std::filesystem::remove_all(dir_);
  }

  Value Config(const char* type, const json& j) {
    auto v = host_->ConfigValue(type, j);
    EXPECT_TRUE(v.has_value()) << (v ? "" : v.error());
    return v ? *v : Value();
  }
  Value Null(const char* type) { return Value::Null(host_->Schema(type)->type); }

  // The parameters of the last call of `method` that reached the sandbox.
  json LastParams(const std::string& method) {
    auto requests = sandbox_->RequestsFor(method);
    return requests.empty() ? json() : requests.back().params;
  }

  // Calls the registrar directly, as someone working outside Terraform would.
  json RegistrarCall(const std::string& method, const json& params) {
    auto& registrar = sandbox_->GetRegistrar();
    auto login = registrar.Handle("account.login",
                                  {{"user", "sandbox-user"}, {"pass", "sandbox-password"}}, "");
    EXPECT_TRUE(login.new_session.has_value());
    return registrar.Handle(method, params, login.new_session.value_or("")).body;
  }

  json Snapshot() { return sandbox_->GetRegistrar().Snapshot(); }

  std::unique_ptr<Sandbox> sandbox_;
  std::filesystem::path dir_;
  std::unique_ptr<Host> host_;
};

inline std::string Str(const Value& obj, const char* k) {
  Value v = *obj.Attr(k);
  return v.IsNull() ? std::string() : v.AsString();
}
inline int64_t Int(const Value& obj, const char* k) {
  Value v = *obj.Attr(k);
  return v.IsNull() ? 0 : v.AsNumber().AsInt();
}
inline bool Bool(const Value& obj, const char* k) {
  Value v = *obj.Attr(k);
  return !v.IsNull() && v.AsBool();
}

}  // namespace e2e
