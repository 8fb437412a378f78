/*
 * Builds the values that a resource callback receives, without a host. ResourceValues decodes JSON
 * configuration against the schema plus implicit id, normalizes blocks, and runs the framework's
 * PlanChange to obtain the planned value. It wraps prior and planned values in ResourceData for
 * create, update or read. SandboxTest starts an in-process sandbox registrar and logs a client
 * into it, using a cookie file in a temporary directory. It tears these down in reverse order.
 */
#include "domain_test_support.h"

#include <cstdlib>
#include <filesystem>

#include "tfplugin/json_codec.h"
#include "tfplugin/server/rules.h"
#include "zarvo/internal/api/logger.h"

namespace zarvo::internal::resource::test_support {

using nlohmann::json;
using tfplugin::Value;

// Each parameter is copied into a JSON object whose dump lists keys sorted; a repeated key keeps
// its last value.
std::string Sent(const api::Params& params) {
  json object = json::object();
  for (const auto& [k, v] : params) object[k] = v;
  return object.dump();
}

// schema_ reads resource_.schema after the move, which relies on resource_ being declared before
// schema_.
ResourceValues::ResourceValues(tfplugin::Resource resource)
    : resource_(std::move(resource)), schema_(tfplugin::WithImplicitId(resource_.schema)) {}

// The configuration is decoded from its dumped text against the schema's object type. A decode
// failure is recorded as a non-fatal test failure, and a null value is returned so the test can
// carry on.
Value ResourceValues::Config(const json& config) const {
  auto v = tfplugin::json_codec::Decode(config.dump(), schema_.ObjectType());
  EXPECT_TRUE(v.has_value()) << (v ? "" : v.error());
  if (!v) return Value::Null(schema_.ObjectType());
  return tfplugin::server::NormalizeBlocks(schema_, *v);
}

// Plans from a null prior with the configuration as both proposed and config value, which is how
// planning fills in defaults for a new resource.
Value ResourceValues::PlanCreate(const json& config) const {
  Value c = Config(config);
  return tfplugin::server::PlanChange(schema_, Value::Null(schema_.ObjectType()), c, c).planned;
}

Value ResourceValues::StateAfterCreate(const json& config, const std::string& id) const {
  Value state = PlanCreate(config);
  state.SetAttr("id", Value::String(id));
  return state;
}

Value ResourceValues::PlanUpdate(const Value& prior, const json& config) const {
  Value c = Config(config);
  // The host proposes the configuration with the prior values of computed attributes.
  Value proposed = c;
  // The id is computed and absent from configuration, so without the prior's id the plan would
  // treat it as unknown.
  proposed.SetAttr("id", *prior.Attr("id"));
  return tfplugin::server::PlanChange(schema_, prior, proposed, c).planned;
}

// A null prior marks the data as a create.
tfplugin::ResourceData ResourceValues::ForCreate(const json& config) const {
  return tfplugin::ResourceData(&schema_, Value::Null(schema_.ObjectType()), PlanCreate(config));
}

tfplugin::ResourceData ResourceValues::ForUpdate(const Value& prior, const json& config) const {
  return tfplugin::ResourceData(&schema_, prior, PlanUpdate(prior, config));
}

tfplugin::ResourceData ResourceValues::ForRead(const Value& state) const {
  return tfplugin::ResourceData::ForRead(&schema_, state);
}

// Steps in order: start the sandbox, make the temporary directory for the cookie file, then create
// and log in the client and require code 1000. The client is stored as a const pointer in meta.
// Finally the sandbox's recorded requests are cleared so that tests see only their own calls.
void SandboxTest::SetUp() {
  auto started = tools::sandbox::Sandbox::Start({});
  ASSERT_TRUE(started.has_value()) << (started ? "" : started.error());
  sandbox_ = std::move(*started);

  // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/zarvo-resource-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir_ = pattern;

  auto url = api::Url::Parse(sandbox_->Url());
  ASSERT_TRUE(url.has_value());
  api::ClientOptions options = client_options;
  options.cookie_jar.filename = dir_ + "/cookies.json";
  tools::sandbox::RegistrarOptions account;
  auto client = api::NewClient(account.username, account.password, *url,
                               std::make_shared<api::DiscardLogger>(), false, options);
  ASSERT_TRUE(client.has_value()) << (client ? "" : client.error().Message());
  auto login = (*client)->Call(tfplugin::Context::Background(), "account.login",
                               {{"user", account.username}, {"pass", account.password}});
  ASSERT_TRUE(login.has_value() && login->Code() == 1000);
  meta = std::shared_ptr<const api::Client>(*client);
  sandbox_->ClearRequests();
}

void SandboxTest::TearDown() {
  // The client's kept-alive connections close with it; the sandbox would otherwise wait
  // for them to time out when it stops.
  meta.reset();
  // sandbox_ is null and dir_ empty when SetUp failed before setting them. The error_code overload
  // keeps a failed removal from throwing.
  if (sandbox_) sandbox_->Stop();
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

}  // namespace zarvo::internal::resource::test_support
