// The framework end to end: the test-only widget provider is launched as Terraform
// launches a provider, and driven through validate, plan, apply, read, import and
// destroy by the test host, which applies Terraform core's checks to every answer.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tfhost/host.h"
#include "tfplugin/msgpack_codec.h"

namespace {

using nlohmann::json;
using tfhost::Action;
using tfhost::Host;
using tfplugin::Value;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class WidgetLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("testfw-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    host_ = Launch();
    ASSERT_NE(host_, nullptr);
    auto cfg = host_->ProviderConfigValue({{"store_dir", dir_.string()}});
    ASSERT_TRUE(cfg.has_value()) << cfg.error();
    auto d = host_->Configure(*cfg);
    ASSERT_FALSE(tfhost::HasError(d)) << tfhost::ToString(d);
  }
  void TearDown() override {
    if (host_) {
      EXPECT_THAT(host_->violations(), IsEmpty());
      auto status = host_->Shutdown();
      ASSERT_TRUE(status.has_value()) << status.error();
      EXPECT_EQ(*status, 0);
    }
    std::filesystem::remove_all(dir_);
  }

  static std::unique_ptr<Host> Launch() {
    tfhost::LaunchOptions opts;
    opts.executable = TESTFW_PROVIDER_PATH;
    auto h = Host::Launch(opts);
    EXPECT_TRUE(h.has_value()) << (h ? "" : h.error());
    return h ? std::move(*h) : nullptr;
  }

  Value Config(const json& j) {
    auto v = host_->ConfigValue("testfw_widget", j);
    EXPECT_TRUE(v.has_value()) << (v ? "" : v.error());
    return v ? *v : Value();
  }
  Value Null() { return Value::Null(host_->Schema("testfw_widget")->type); }
  static std::string Str(const Value& obj, const char* k) { return obj.Attr(k)->AsString(); }

  std::filesystem::path dir_;
  std::unique_ptr<Host> host_;
};

const json kWidget = {
    {"name", "w1"},
    {"labels", {{"team", "dns"}}},
    {"tags", {"b", "a"}},
    {"secret", "hunter2"},
    {"rule", json::array({{{"port", 80}, {"proto", "tcp"}}, {{"port", 53}, {"proto", "udp"}}})},
};

TEST_F(WidgetLifecycle, CreateReadUpdateReplaceDelete) {
  const char* type = "testfw_widget";
  auto created = host_->ApplyConfig(type, Null(), Config(kWidget));
  ASSERT_FALSE(tfhost::HasError(created.diags)) << tfhost::ToString(created.diags);
  EXPECT_EQ(created.action, Action::Create);
  const Value& s = created.state;
  EXPECT_EQ(Str(s, "id"), "w1");
  EXPECT_EQ(s.Attr("size")->AsNumber().AsInt(), 3) << "default";
  EXPECT_EQ(Str(s, "mode"), "fast") << "default";
  EXPECT_FALSE(Str(s, "serial").empty()) << "computed at create";
  EXPECT_EQ(s.Attr("rule")->Length(), 2u);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "w1.json"));

  // Nothing changed: refresh and plan find nothing to do.
  auto again = host_->ApplyConfig(type, s, Config(kWidget));
  ASSERT_FALSE(tfhost::HasError(again.diags)) << tfhost::ToString(again.diags);
  EXPECT_EQ(again.action, Action::NoOp);
  EXPECT_EQ(again.state, s);

  // In-place update: the computed serial survives.
  json changed = kWidget;
  changed["size"] = 7;
  changed["labels"] = {{"team", "ops"}, {"tier", "1"}};
  changed["rule"] = json::array({{{"port", 443}, {"proto", "tcp"}}});
  auto updated = host_->ApplyConfig(type, s, Config(changed));
  ASSERT_FALSE(tfhost::HasError(updated.diags)) << tfhost::ToString(updated.diags);
  EXPECT_EQ(updated.action, Action::Update);
  EXPECT_EQ(updated.state.Attr("size")->AsNumber().AsInt(), 7);
  EXPECT_EQ(Str(updated.state, "serial"), Str(s, "serial"));
  EXPECT_EQ(updated.state.Attr("rule")->Length(), 1u);

  // Removing an optional value with a default plans the default again.
  changed.erase("size");
  auto defaulted = host_->ApplyConfig(type, updated.state, Config(changed));
  ASSERT_FALSE(tfhost::HasError(defaulted.diags)) << tfhost::ToString(defaulted.diags);
  EXPECT_EQ(defaulted.action, Action::Update);
  EXPECT_EQ(defaulted.state.Attr("size")->AsNumber().AsInt(), 3);

  // A new name forces a new widget: the old one goes, the new one gets a new serial.
  changed["name"] = "w2";
  auto replaced = host_->ApplyConfig(type, defaulted.state, Config(changed));
  ASSERT_FALSE(tfhost::HasError(replaced.diags)) << tfhost::ToString(replaced.diags);
  EXPECT_EQ(replaced.action, Action::Replace);
  EXPECT_EQ(Str(replaced.state, "id"), "w2");
  EXPECT_NE(Str(replaced.state, "serial"), Str(s, "serial"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "w1.json"));

  auto destroyed = host_->Destroy(type, replaced.state);
  ASSERT_FALSE(tfhost::HasError(destroyed.diags)) << tfhost::ToString(destroyed.diags);
  EXPECT_TRUE(destroyed.state.IsNull());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "w2.json"));
}

TEST_F(WidgetLifecycle, ImportReadsTheRemoteObject) {
  auto created = host_->ApplyConfig("testfw_widget", Null(), Config(kWidget));
  ASSERT_FALSE(tfhost::HasError(created.diags)) << tfhost::ToString(created.diags);

  auto imported = host_->ImportResource("testfw_widget", "w1");
  ASSERT_FALSE(tfhost::HasError(imported.diags)) << tfhost::ToString(imported.diags);
  EXPECT_EQ(imported.state, created.state);

  // The configuration matches what was imported: the next plan has nothing to do.
  auto plan = host_->PlanOnly("testfw_widget", imported.state, Config(kWidget));
  EXPECT_EQ(plan.action, Action::NoOp) << tfhost::ToString(plan.diags);

  auto missing = host_->ImportResource("testfw_widget", "nope");
  ASSERT_EQ(missing.diags.size(), 1u);
  EXPECT_EQ(missing.diags[0].summary, "Cannot import non-existent remote object");
}

TEST_F(WidgetLifecycle, VanishedObjectIsPlannedForCreation) {
  auto created = host_->ApplyConfig("testfw_widget", Null(), Config(kWidget));
  ASSERT_FALSE(tfhost::HasError(created.diags));
  std::filesystem::remove(dir_ / "w1.json");
  auto plan = host_->PlanOnly("testfw_widget", created.state, Config(kWidget));
  ASSERT_FALSE(tfhost::HasError(plan.diags)) << tfhost::ToString(plan.diags);
  EXPECT_TRUE(plan.state.IsNull());
  EXPECT_EQ(plan.action, Action::Create);
}

TEST_F(WidgetLifecycle, ValidationAndCallbackFailuresAreDiagnostics) {
  struct Case {
    const char* what;
    json config;
    const char* summary;
    const char* detail;
    const char* path;
  } cases[] = {
      {"enumerated value", {{"name", "x"}, {"mode", "medium"}}, "Invalid mode", "Must be one of: fast, slow", "mode"},
      {"too many blocks",
       {{"name", "x"},
        {"rule", json::array({{{"port", 1}, {"proto", "a"}},
                              {{"port", 2}, {"proto", "a"}},
                              {{"port", 3}, {"proto", "a"}},
                              {{"port", 4}, {"proto", "a"}}})}},
       "Too many list items", "Attribute supports 3 item maximum, but config has 4 declared.", "rule"},
      {"callback error", {{"name", "refuse"}}, "Could not create widget", "the name is refused", ""},
  };
  for (const auto& c : cases) {
    auto out = host_->ApplyConfig("testfw_widget", Null(), Config(c.config));
    ASSERT_EQ(out.diags.size(), 1u) << c.what << ": " << tfhost::ToString(out.diags);
    EXPECT_EQ(out.diags[0].summary, c.summary) << c.what;
    EXPECT_EQ(out.diags[0].detail, c.detail) << c.what;
    EXPECT_EQ(out.diags[0].path, c.path) << c.what;
    EXPECT_TRUE(out.state.IsNull()) << c.what << ": a failed create leaves no resource";
  }
  // Unknown values are not validated: Terraform validates again once they are known.
  Value cfg = Config({{"name", "x"}});
  cfg.SetAttr("mode", Value::Unknown(tfplugin::Type::String()));
  EXPECT_THAT(host_->Validate("testfw_widget", cfg), IsEmpty());
}

TEST_F(WidgetLifecycle, SchemaMarksSensitiveAndDefaults) {
  const auto* s = host_->Schema("testfw_widget");
  ASSERT_NE(s, nullptr);
  EXPECT_THAT(s->sensitive, ElementsAre("secret"));
  const auto& size = s->block.attributes.at("size");
  EXPECT_TRUE(size.optional && size.computed) << "a default is declared optional and computed";
  const auto& serial = s->block.attributes.at("serial");
  EXPECT_TRUE(serial.computed && !serial.optional);
  EXPECT_TRUE(s->block.attributes.at("id").computed);
  EXPECT_EQ(s->block.blocks.at("rule").max_items, 3);
  EXPECT_THAT(host_->ProviderSchema().sensitive, ElementsAre("token"));
}

TEST_F(WidgetLifecycle, UpgradeDropsStaleAttributes) {
  auto created = host_->ApplyConfig("testfw_widget", Null(), Config(kWidget));
  ASSERT_FALSE(tfhost::HasError(created.diags));
  auto up = host_->Upgrade("testfw_widget",
                           R"({"id":"w1","name":"w1","size":3,"mode":"fast","serial":"s","old_attr":true,"rule":null})", 0);
  ASSERT_FALSE(tfhost::HasError(up.diags)) << tfhost::ToString(up.diags);
  EXPECT_EQ(Str(up.state, "name"), "w1");
  EXPECT_EQ(up.state.Attr("rule")->Length(), 0u);
}

// Malformed values in any request give an error diagnostic and leave the provider
// serving.
TEST_F(WidgetLifecycle, MalformedRequestsGiveDiagnosticsNotCrashes) {
  auto& stub = host_->plugin().provider();
  const std::string good = tfplugin::msgpack_codec::Encode(Config(kWidget));
  std::vector<std::string> bad_values = {
      "\xc1",                          // never-used msgpack byte
      good.substr(0, good.size() / 2),  // truncated
      "\x81\xa4name\x05",              // wrongly typed, and attributes missing
      good + std::string(1, '\0'),     // trailing bytes
      std::string(100000, '\x91'),     // absurdly deep nesting
  };
  for (const auto& bad : bad_values) {
    {
      tfplugin5::PlanResourceChange::Request req;
      tfplugin5::PlanResourceChange::Response resp;
      req.set_type_name("testfw_widget");
      req.mutable_prior_state()->set_msgpack("\xc0");
      req.mutable_proposed_new_state()->set_msgpack(bad);
      req.mutable_config()->set_msgpack(bad);
      grpc::ClientContext ctx;
      ASSERT_TRUE(stub.PlanResourceChange(&ctx, req, &resp).ok());
      ASSERT_GE(resp.diagnostics_size(), 1);
      EXPECT_EQ(resp.diagnostics(0).severity(), tfplugin5::Diagnostic::ERROR);
    }
    {
      tfplugin5::ApplyResourceChange::Request req;
      tfplugin5::ApplyResourceChange::Response resp;
      req.set_type_name("testfw_widget");
      req.mutable_prior_state()->set_msgpack(bad);
      req.mutable_planned_state()->set_msgpack(good);
      grpc::ClientContext ctx;
      ASSERT_TRUE(stub.ApplyResourceChange(&ctx, req, &resp).ok());
      ASSERT_GE(resp.diagnostics_size(), 1);
    }
    {
      tfplugin5::ReadResource::Request req;
      tfplugin5::ReadResource::Response resp;
      req.set_type_name("testfw_widget");
      req.mutable_current_state()->set_msgpack(bad);
      grpc::ClientContext ctx;
      ASSERT_TRUE(stub.ReadResource(&ctx, req, &resp).ok());
      ASSERT_GE(resp.diagnostics_size(), 1);
      EXPECT_EQ(resp.new_state().msgpack(), bad) << "a request that cannot be read never reads as gone";
    }
    for (auto* rpc : {"validate", "configure"}) {
      grpc::ClientContext ctx;
      google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic> diags;
      if (std::string(rpc) == "validate") {
        tfplugin5::ValidateResourceTypeConfig::Request req;
        tfplugin5::ValidateResourceTypeConfig::Response resp;
        req.set_type_name("testfw_widget");
        req.mutable_config()->set_msgpack(bad);
        ASSERT_TRUE(stub.ValidateResourceTypeConfig(&ctx, req, &resp).ok());
        diags = resp.diagnostics();
      } else {
        tfplugin5::Configure::Request req;
        tfplugin5::Configure::Response resp;
        req.mutable_config()->set_msgpack(bad);
        ASSERT_TRUE(stub.Configure(&ctx, req, &resp).ok());
        diags = resp.diagnostics();
      }
      ASSERT_GE(diags.size(), 1) << rpc;
    }
  }
  for (const char* json_text : {"{", "[1,2]", "{\"name\":[]}", "\"x\""}) {
    tfplugin5::UpgradeResourceState::Request req;
    tfplugin5::UpgradeResourceState::Response resp;
    req.set_type_name("testfw_widget");
    req.mutable_raw_state()->set_json(json_text);
    grpc::ClientContext ctx;
    ASSERT_TRUE(stub.UpgradeResourceState(&ctx, req, &resp).ok());
    ASSERT_GE(resp.diagnostics_size(), 1) << json_text;
  }
  // Still serving.
  auto ok = host_->ApplyConfig("testfw_widget", Null(), Config(kWidget));
  EXPECT_FALSE(tfhost::HasError(ok.diags)) << tfhost::ToString(ok.diags);
}

TEST_F(WidgetLifecycle, ConfigureFailureIsOneDiagnostic) {
  auto cfg = host_->ProviderConfigValue({{"store_dir", dir_.string()}, {"token", "bad"}});
  ASSERT_TRUE(cfg.has_value());
  auto d = host_->Configure(*cfg);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].summary, "Could not configure");
  EXPECT_EQ(d[0].detail, "token refused");
}

}  // namespace
