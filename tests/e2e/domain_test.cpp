// Domains, their contacts and the provider's configuration end to end: the real provider
// executable, launched and driven by the test host as Terraform drives it, against the
// sandbox registrar. Every answer passes the host's consistency checks; faults injected
// into the sandbox show what each failure looks like to the user; the password and the
// TAN never show up in what the user sees.
#include <unistd.h>

#include <filesystem>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "tfhost/host.h"

namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using tfhost::Action;
using tfhost::Host;
using tfplugin::Value;
using tools::sandbox::Fault;
using tools::sandbox::RegistrarOptions;
using tools::sandbox::Sandbox;

// Resource type names passed to the host for schemas, configuration values, plans, applies,
// imports and destroys.
constexpr char kDomain[] = "zarvo_domain";
constexpr char kContact[] = "zarvo_domain_contact";
// The account's username: the constructor gives it to the sandbox account, Settings() puts it in
// the provider settings, and the login request is checked to carry it as "user".
constexpr char kUser[] = "sandbox-user";
// Credentials that are easy to spot should they leak into any text.
constexpr char kPassword[] = "pw-Quokka-7731";
// The TAN a locked account waits for, set through RegistrarOptions in the cases that lock it; like
// the password, it must not appear in diagnostics or in the process output.
constexpr char kTan[] = "tan-Wombat-5512";
// The end of the JSON body the sandbox answers with for an injected result code; expected details
// put it after the code, e.g. {"code":1001 followed by this text.
constexpr char kInjected[] = R"(,"msg":"Injected result code"})";
// In a provider's environment: stands for the URL of its sandbox, known once it runs.
constexpr char kSandboxUrl[] = "<sandbox url>";

// A provider process, its sandbox registrar and a private cookie file.
class Provider {
 public:
  // `env`: variables set (or, empty, removed) for the provider process.
  explicit Provider(RegistrarOptions account,
                    std::map<std::string, std::optional<std::string>> env = {}) {
    // Every account gets the same fixed credentials, so the settings from Settings() log in; the
    // caller's options decide only the rest, such as whether the account waits for a TAN.
    account.username = kUser;
    account.password = kPassword;
    // If the sandbox cannot start, the expectation records its error and the early return leaves
    // both sandbox_ and host_ empty, so ok() is false and the destructor stops and shuts down
    // nothing.
    auto sandbox = Sandbox::Start({.registrar = account});
    EXPECT_TRUE(sandbox.has_value()) << (sandbox ? "" : sandbox.error());
    if (!sandbox) return;
    sandbox_ = std::move(*sandbox);

    // The directory name joins the process id, the test's name and the sandbox's port, so
    // concurrent test processes and different tests each get a cookie file of their own; the
    // destructor removes the whole directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("domain-e2e-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
            std::to_string(sandbox_->Port()));
    std::filesystem::create_directories(dir_);
    tfhost::LaunchOptions opts;
    opts.executable = ZARVO_PROVIDER_PATH;
    // The cookie file lies in the private directory, so each provider keeps its own session rather
    // than one left by an earlier case.
    opts.env["ZARVO_COOKIE_FILE"] = (dir_ / "cookies.json").string();
    // These variables are removed for the provider process, so it sees only what a case sets; the
    // loop below may set them again.
    for (const char* name :
         {"ZARVO_USERNAME", "ZARVO_PASSWORD", "ZARVO_TAN", "ZARVO_API_URL", "ZARVO_MAX_RETRIES"}) {
      opts.env[name] = std::nullopt;  // none from the machine running the tests
    }
    // The caller's entries are applied after the removals and so win over them. The placeholder
    // kSandboxUrl becomes the live URL, and a nullopt value removes the variable, as when
    // RetriesFollowMaxRetries passes no ZARVO_MAX_RETRIES.
    for (auto& [name, value] : env) {
      opts.env[name] = value == kSandboxUrl ? std::optional<std::string>(sandbox_->Url()) : value;
    }
    // Launched only once the sandbox runs, so the URL above is known; if the launch fails, host_
    // stays empty and ok() is false.
    auto host = Host::Launch(opts);
    EXPECT_TRUE(host.has_value()) << (host ? "" : host.error());
    if (host) host_ = std::move(*host);
  }

  // Shuts the host down before stopping the sandbox so the provider never talks to a stopped
  // registrar. A test that already called Shutdown() has reset host_, so shutdown never runs
  // twice; remove_all takes an error_code so a failure to delete does not throw from the
  // destructor.
  ~Provider() {
    if (host_) Shutdown();
    if (sandbox_) sandbox_->Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Tests assert this before calling host() or sandbox(), which dereference their pointers without
  // checking.
  bool ok() const { return host_ && sandbox_; }
  Host& host() { return *host_; }
  Sandbox& sandbox() { return *sandbox_; }

  // The provider settings for this sandbox; a TAN only when one is given.
  json Settings(const std::string& password = kPassword, const std::string& tan = "") const {
    // Keys are the provider schema's attribute names; the password defaults to kPassword, so a
    // plain Settings() configures successfully.
    json s = {{"api_url", sandbox_->Url()}, {"username", kUser}, {"password", password}};
    // An empty TAN leaves the attribute out altogether rather than sending an empty string.
    if (!tan.empty()) s["tan"] = tan;
    return s;
  }

  tfhost::Diags Configure(const json& settings) {
    // Turns the JSON into a typed value under the provider schema. If that fails, the expectation
    // records why and an empty Diags comes back, so a case that awaits a diagnostic fails on its
    // size check instead of crashing.
    auto cfg = host_->ProviderConfigValue(settings);
    EXPECT_TRUE(cfg.has_value()) << (cfg ? "" : cfg.error());
    return cfg ? host_->Configure(*cfg) : tfhost::Diags{};
  }

  // Ends the process as the host does (checking that no protocol rule was broken) and
  // returns everything it wrote: its own output streams and the forwarded stdio stream.
  std::string Shutdown() {
    // Protocol violations gathered over the whole session are checked before the process ends.
    EXPECT_THAT(host_->violations(), IsEmpty());
    auto status = host_->Shutdown();
    // Shutdown must both succeed and report exit status 0.
    EXPECT_TRUE(status.has_value() && *status == 0);
    auto& conn = host_->plugin().connection();
    // Waits up to five seconds for the forwarded stdio stream to end, so text written late is
    // still in the result.
    conn.WaitForStdioEnd(std::chrono::seconds(5));
    // All four sources are joined, so a secret that leaks into any of them is caught by one
    // substring search.
    std::string all = host_->plugin().Stdout() + host_->plugin().Stderr() +
                      conn.StdioText(plugin::StdioData::STDOUT) +
                      conn.StdioText(plugin::StdioData::STDERR);
    // Resetting keeps the destructor from shutting down a second time; a second explicit
    // Shutdown() would dereference the empty pointer.
    host_.reset();
    return all;
  }

  // The RPC method of each request the sandbox recorded, in arrival order; tests compare it
  // exactly, so an extra retry or call fails them.
  std::vector<std::string> Methods() const {
    std::vector<std::string> methods;
    // Requests recorded before a ClearRequests() call do not appear, as the fixture relies on.
    for (const auto& r : sandbox_->Requests()) methods.push_back(r.rpc_method);
    return methods;
  }

 private:
  std::unique_ptr<Sandbox> sandbox_;
  std::filesystem::path dir_;
  std::unique_ptr<Host> host_;
};

// Joins every diagnostic's summary and detail with newlines, so one substring search covers all of
// them.
std::string Texts(const tfhost::Diags& diags) {
  std::string all;
  for (const auto& d : diags) all += d.summary + "\n" + d.detail + "\n";
  return all;
}

// ---------------------------------------------------------------- configuration

TEST(ProviderConfiguration, LoginUnlockAndTheirFailures) {
  // The wrong credentials are secrets too: the cases that send them check that neither diagnostics
  // nor output ever show them.
  const std::string kWrongPassword = "pw-Numbat-0042";
  const std::string kWrongTan = "tan-Dingo-9090";
  struct Case {
    const char* what;
    std::string account_tan;  // the account waits for this TAN; empty: not locked
    std::string password;
    std::string tan;  // in the settings
    // The method the sandbox faults and the fault it applies; nullopt for a clean sandbox.
    std::optional<std::pair<std::string, Fault>> fault;
    std::string summary;  // empty: configured
    std::string detail;   // exact, or the beginning when it ends in "..."
    // The exact sequence of RPC methods the sandbox must receive during configuration.
    std::vector<std::string> calls;
  } cases[] = {
      {"login", "", kPassword, "", std::nullopt, "", "", {"account.login", "account.info"}},
      {"wrong password",
       "",
       kWrongPassword,
       "",
       std::nullopt,
       "Could not configure context",
       R"(Could not authenticate at api via account.login. Got response: )"
       R"({"code":2200,"msg":"Authentication error"})",
       {"account.login"}},
      {"login answered 1001",
       "",
       kPassword,
       "",
       std::make_pair("account.login", Fault::ResultCode(1001)),
       "Could not configure context",
       std::string(
           "Could not authenticate at api via account.login. Got response: {\"code\":1001") +
           kInjected,
       {"account.login"}},
      {"login answered with an error page",
       "",
       kPassword,
       "",
       // 500: a status that is not retried, so that the one login shows the page.
       std::make_pair("account.login", Fault::HtmlPage(500)),
       "Could not configure context",
       "Could not authenticate at api via account.login: could not unmarshal rpc response to "
       "json: ...",
       {"account.login"}},
      {"locked account unlocked with its TAN",
       kTan,
       kPassword,
       kTan,
       std::nullopt,
       "",
       "",
       {"account.login", "account.info", "account.unlock"}},
      {"wrong TAN",
       kTan,
       kPassword,
       kWrongTan,
       std::nullopt,
       "Could not unlock account",
       R"(Could not authenticate at api via account.unlock. Got response: )"
       R"({"code":2200,"msg":"Authentication error: wrong TAN"})",
       {"account.login", "account.info", "account.unlock"}},
      {"unlock answered 1001",
       kTan,
       kPassword,
       kTan,
       std::make_pair("account.unlock", Fault::ResultCode(1001)),
       "Could not unlock account",
       std::string(
           "Could not authenticate at api via account.unlock. Got response: {\"code\":1001") +
           kInjected,
       {"account.login", "account.info", "account.unlock"}},
      {"unlock answered with an error page",
       kTan,
       kPassword,
       kTan,
       std::make_pair("account.unlock", Fault::HtmlPage(500)),
       "Could not unlock account",
       "Could not authenticate at api via account.unlock: could not unmarshal rpc response to "
       "json: ...",
       {"account.login", "account.info", "account.unlock"}},
      {"TAN given, account not locked",
       "",
       kPassword,
       kTan,
       std::nullopt,
       "",
       "",
       {"account.login", "account.info"}},
      {"locked account without a TAN",
       kTan,
       kPassword,
       "",
       std::nullopt,
       "",
       "",
       {"account.login", "account.info"}},
  };
  // Each case gets a fresh provider and sandbox, so its fault, the account's lock and the recorded
  // requests never carry over to the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Provider p(RegistrarOptions{.tan = c.account_tan});
    ASSERT_TRUE(p.ok());
    // The fault is set before configuring, so the first call of that method already meets it.
    if (c.fault) p.sandbox().SetFault(c.fault->first, c.fault->second);
    tfhost::Diags diags = p.Configure(p.Settings(c.password, c.tan));
    // The cases show the call order: a failed login stops after account.login, and account.unlock
    // follows account.info only when the account is locked and the settings hold a TAN; a locked
    // account without a TAN still configures without a diagnostic.
    EXPECT_EQ(p.Methods(), c.calls);
    if (c.summary.empty()) {
      EXPECT_THAT(diags, IsEmpty()) << tfhost::ToString(diags);
    } else {
      ASSERT_EQ(diags.size(), 1u) << tfhost::ToString(diags);
      EXPECT_TRUE(diags[0].error);
      EXPECT_EQ(diags[0].summary, c.summary);
      // Configuration failures name no attribute, so their path is empty.
      EXPECT_EQ(diags[0].path, "");
      // A detail ending in "..." is compared as a prefix, since only its beginning is fixed by the
      // case; e.g. the error page cases check just up to "json: ".
      if (c.detail.ends_with("...")) {
        EXPECT_THAT(diags[0].detail, StartsWith(c.detail.substr(0, c.detail.size() - 3)));
      } else {
        EXPECT_EQ(diags[0].detail, c.detail);
      }
    }
    // Output is read after shutdown, when every stream has ended.
    std::string output = p.Shutdown();
    // The echo of every reply is there, so the search below looks at the right texts.
    EXPECT_THAT(output, HasSubstr("Response ("));
    // Every secret, the right and the wrong ones, is searched for in both the diagnostics and
    // everything the process wrote.
    for (const std::string& secret :
         {std::string(kPassword), kWrongPassword, std::string(kTan), kWrongTan}) {
      EXPECT_THAT(Texts(diags), Not(HasSubstr(secret)));
      EXPECT_THAT(output, Not(HasSubstr(secret)));
    }
  }
}

// Credentials, endpoint and TAN may come from the environment; a non-empty setting in the
// configuration takes precedence over its variable.
TEST(ProviderConfiguration, SettingsFromTheEnvironment) {
  const std::string kOtherPassword = "pw-Bilby-3141";
  struct Case {
    const char* what;
    std::string account_tan;
    std::map<std::string, std::optional<std::string>> env;
    json settings;  // "api_url" is added unless ZARVO_API_URL names the sandbox
    std::vector<std::string> calls;
    std::vector<std::string> missing;  // attributes named by the diagnostics
  };
  const Case cases[] = {
      {"credentials from the environment",
       "",
       {{"ZARVO_USERNAME", kUser}, {"ZARVO_PASSWORD", kPassword}},
       json::object(),
       {"account.login", "account.info"},
       {}},
      {"the configuration wins",
       "",
       {{"ZARVO_USERNAME", "someone-else"}, {"ZARVO_PASSWORD", kOtherPassword}},
       {{"username", kUser}, {"password", kPassword}},
       {"account.login", "account.info"},
       {}},
      {"an empty setting counts as left out",
       "",
       {{"ZARVO_PASSWORD", kPassword}},
       {{"username", kUser}, {"password", ""}},
       {"account.login", "account.info"},
       {}},
      {"endpoint and TAN from the environment",
       kTan,
       {{"ZARVO_API_URL", kSandboxUrl}, {"ZARVO_TAN", kTan}},
       {{"username", kUser}, {"password", kPassword}},
       {"account.login", "account.info", "account.unlock"},
       {}},
      {"no password anywhere", "", {}, {{"username", kUser}}, {}, {"password"}},
      {"no credentials anywhere", "", {}, json::object(), {}, {"username", "password"}},
  };
  // A fresh provider per case; variables missing from c.env are the ones the constructor removed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Provider p(RegistrarOptions{.tan = c.account_tan}, c.env);
    ASSERT_TRUE(p.ok());
    json settings = c.settings;
    // When the case sets ZARVO_API_URL to the sandbox, api_url stays out of the settings, so
    // configuring can only succeed if the provider reads its endpoint from the environment.
    if (!c.env.count("ZARVO_API_URL")) settings["api_url"] = p.sandbox().Url();
    tfhost::Diags diags = p.Configure(settings);
    EXPECT_EQ(p.Methods(), c.calls);
    if (c.missing.empty()) {
      EXPECT_THAT(diags, IsEmpty()) << tfhost::ToString(diags);
      // A successful case that logged in is checked on its first login's parameters; e.g. in "the
      // configuration wins" they are kUser and kPassword, not the environment's other values.
      if (!c.calls.empty()) {
        auto login = p.sandbox().RequestsFor("account.login").at(0).params;
        EXPECT_EQ(login["user"], kUser);
        EXPECT_EQ(login["pass"], kPassword);
      }
    } else {
      // One diagnostic per missing attribute, in the order of c.missing, so a case without
      // credentials expects username before password.
      ASSERT_EQ(diags.size(), c.missing.size()) << tfhost::ToString(diags);
      for (size_t i = 0; i < diags.size(); ++i) {
        const std::string& attribute = c.missing[i];
        // The variable's name comes from the attribute, e.g. "password" gives ZARVO_PASSWORD.
        std::string variable = "ZARVO_" + attribute;
        for (char& ch : variable) ch = static_cast<char>(std::toupper(ch));
        EXPECT_TRUE(diags[i].error);
        EXPECT_EQ(diags[i].path, attribute);
        EXPECT_EQ(diags[i].summary, "Missing API " + attribute);
        EXPECT_EQ(diags[i].detail, "The provider needs the API " + attribute + ": set \"" +
                                       attribute +
                                       "\" in the provider configuration or the environment "
                                       "variable " +
                                       variable + ".");
      }
    }
    // The password given in the environment and the one overridden there must no more show up than
    // those in the settings.
    std::string output = p.Shutdown();
    for (const std::string& secret : {std::string(kPassword), kOtherPassword, std::string(kTan)}) {
      EXPECT_THAT(Texts(diags), Not(HasSubstr(secret)));
      EXPECT_THAT(output, Not(HasSubstr(secret)));
    }
  }
}

// The number of retries comes from max_retries, else ZARVO_MAX_RETRIES, else the default of three;
// each retry sends another account.login.
TEST(ProviderConfiguration, RetriesFollowMaxRetries) {
  struct Case {
    const char* what;
    std::optional<std::string> env;  // ZARVO_MAX_RETRIES
    json max_retries;                // null: not configured
    // The number of account.login requests the sandbox must receive: one plus the retries used.
    size_t logins;
    bool configured;
  };
  // Two refused logins in a row, as a rate-limiting front end answers.
  const Case cases[] = {
      {"three retries by default", std::nullopt, nullptr, 3, true},
      {"retries turned off", std::nullopt, 0, 1, false},
      {"one retry is not enough", std::nullopt, 1, 2, false},
      {"from the environment", "0", nullptr, 1, false},
      {"the configuration wins", "0", 2, 3, true},
  };
  // Traced: two refusals and a default of three retries give three logins, the third one
  // succeeding; max_retries 1 stops after two refused logins; with the environment at 0 and the
  // configuration at 2, the configuration wins, so again three logins and success.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An entry with nullopt removes the variable, so cases without an environment value see none.
    Provider p(RegistrarOptions{}, {{"ZARVO_MAX_RETRIES", c.env}});
    ASSERT_TRUE(p.ok());
    // Only the first two login requests are refused with HTTP 429; later ones reach the account.
    p.sandbox().SetFault("account.login", Fault::Status(429, "0").Times(2));
    json settings = p.Settings();
    // A null max_retries leaves the attribute out of the settings.
    if (!c.max_retries.is_null()) settings["max_retries"] = c.max_retries;
    tfhost::Diags diags = p.Configure(settings);
    EXPECT_EQ(p.sandbox().RequestsFor("account.login").size(), c.logins);
    if (c.configured) {
      EXPECT_THAT(diags, IsEmpty()) << tfhost::ToString(diags);
    } else {
      ASSERT_EQ(diags.size(), 1u) << tfhost::ToString(diags);
      // Once retries run out, the last refusal reaches the user as result code 2400 naming the
      // HTTP status.
      EXPECT_EQ(diags[0].detail,
                "Could not authenticate at api via account.login. Got response: "
                "{\"code\":2400,\"msg\":\"Command failed: HTTP 429\"}");
    }
    std::string output = p.Shutdown();
    // One warning on the provider's log per retry, naming the method and the cause.
    size_t warnings = 0;
    // Each search starts one past the last match, so every warning is counted once.
    for (size_t at = output.find("retrying a failed API call"); at != std::string::npos;
         at = output.find("retrying a failed API call", at + 1)) {
      ++warnings;
    }
    // One warning per retry, so one less than the number of logins; with retries off there is
    // none.
    EXPECT_EQ(warnings, c.logins - 1);
    if (warnings > 0) {
      EXPECT_THAT(output, HasSubstr(R"("method":"account.login")"));
      EXPECT_THAT(output, HasSubstr(R"("cause":"HTTP 429 Too Many Requests")"));
    }
    EXPECT_THAT(output, Not(HasSubstr(kPassword)));
  }
}

// Values outside 0 to 10 are rejected before anything is sent to the registrar.
TEST(ProviderConfiguration, InvalidRetrySettings) {
  struct Case {
    const char* what;
    std::optional<std::string> env;
    json max_retries;
    std::string summary, detail, path;
  };
  // -1 and 11 are the nearest values outside the allowed range; the environment's bad value has an
  // empty path since it names no attribute.
  const Case cases[] = {
      {"negative", std::nullopt, -1, "Invalid max_retries",
       "Must be a whole number from 0 to 10, got -1.", "max_retries"},
      {"too many", std::nullopt, 11, "Invalid max_retries",
       "Must be a whole number from 0 to 10, got 11.", "max_retries"},
      {"not a number in the environment", "three", nullptr, "Invalid ZARVO_MAX_RETRIES",
       "Must be a whole number from 0 to 10, got \"three\".", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Provider p(RegistrarOptions{}, {{"ZARVO_MAX_RETRIES", c.env}});
    ASSERT_TRUE(p.ok());
    json settings = p.Settings();
    if (!c.max_retries.is_null()) settings["max_retries"] = c.max_retries;
    tfhost::Diags diags = p.Configure(settings);
    ASSERT_EQ(diags.size(), 1u) << tfhost::ToString(diags);
    EXPECT_EQ(diags[0].summary, c.summary);
    EXPECT_EQ(diags[0].detail, c.detail);
    EXPECT_EQ(diags[0].path, c.path);
    // A rejected setting stops configuration before any request reaches the sandbox.
    EXPECT_THAT(p.Methods(), IsEmpty());
    p.Shutdown();
  }
}

// A locked account is configured either way, but only a session unlocked with its TAN can create
// resources.
TEST(ProviderConfiguration, UnlockedSessionServesTheResources) {
  for (bool with_tan : {true, false}) {
    SCOPED_TRACE(with_tan ? "with TAN" : "without TAN");
    // The account waits for kTan in both runs; without a TAN in the settings, configuration still
    // succeeds, so the failure shows later, on create.
    Provider p(RegistrarOptions{.tan = kTan});
    ASSERT_TRUE(p.ok());
    ASSERT_THAT(p.Configure(p.Settings(kPassword, with_tan ? kTan : "")), IsEmpty());
    // A contact configuration with short placeholder values, enough to make the create reach the
    // registrar.
    auto config = p.host().ConfigValue(kContact, {{"type", "PERSON"},
                                                  {"name", "N"},
                                                  {"street_address", "S"},
                                                  {"city", "C"},
                                                  {"postal_code", "P"},
                                                  {"country_code", "DE"},
                                                  {"phone_number", "+1.1"},
                                                  {"email", "e@example.com"}});
    ASSERT_TRUE(config.has_value());
    // A null prior state makes this apply a create.
    auto created =
        p.host().ApplyConfig(kContact, Value::Null(p.host().Schema(kContact)->type), *config);
    if (with_tan) {
      EXPECT_THAT(created.diags, IsEmpty()) << tfhost::ToString(created.diags);
    } else {
      // A locked session is refused by the registrar; the failure says so.
      ASSERT_EQ(created.diags.size(), 1u);
      // The failed create leaves no resource, so the returned state is null.
      EXPECT_EQ(created.diags[0].summary, "Could not create contact");
      EXPECT_THAT(created.diags[0].detail, HasSubstr(R"("code":2200)"));
      EXPECT_TRUE(created.state.IsNull());
    }
    p.Shutdown();
  }
}

// Only the provider's three credential attributes are marked sensitive; neither resource schema
// marks any attribute.
TEST(ProviderConfiguration, CredentialsAreSensitiveInTheSchema) {
  // A default account without a TAN, since only the schemas are read.
  Provider p({});
  ASSERT_TRUE(p.ok());
  EXPECT_THAT(p.host().ProviderSchema().sensitive,
              UnorderedElementsAre("username", "password", "tan"));
  EXPECT_THAT(p.host().Schema(kDomain)->sensitive, IsEmpty());
  EXPECT_THAT(p.host().Schema(kContact)->sensitive, IsEmpty());
  p.Shutdown();
}

// ---------------------------------------------------------------- domains and contacts

json ContactConfig() {
  // The baseline contact; its attribute names differ from the registrar's, e.g. organization goes
  // out as "org", postal_code as "pc" and phone_number as "voice".
  return {{"type", "PERSON"},           {"name", "Jane Doe"},
          {"organization", "Doe Ltd"},  {"street_address", "Main St 1"},
          {"city", "Berlin"},           {"postal_code", "10115"},
          {"country_code", "DE"},       {"phone_number", "+49.301234"},
          {"email", "jane@example.com"}};
}

// The domain's contacts attribute: a one-element list holding one object with the contact ID of
// each of the four roles.
json Contacts(int64_t registrant, int64_t admin, int64_t tech, int64_t billing) {
  return json::array(
      {{{"registrant", registrant}, {"admin", admin}, {"tech", tech}, {"billing", billing}}});
}

// A null attribute reads as an empty string, so an unset optional value compares equal to ""; Attr
// is dereferenced unchecked, so k must be an attribute of obj's type.
std::string Str(const Value& obj, const char* k) {
  Value v = *obj.Attr(k);
  return v.IsNull() ? std::string() : v.AsString();
}

// Each test gets its own provider, configured with the default settings; the requests of that
// login are cleared so that LastParams and Methods see only what the test causes.
class DomainsAndContacts : public ::testing::Test {
 protected:
  void SetUp() override {
    provider_ = std::make_unique<Provider>(RegistrarOptions{});
    ASSERT_TRUE(provider_->ok());
    tfhost::Diags diags = provider_->Configure(provider_->Settings());
    ASSERT_THAT(diags, IsEmpty()) << tfhost::ToString(diags);
    sandbox().ClearRequests();
  }
  // Shutdown also runs the protocol and exit status checks, and the password must appear nowhere
  // in the output.
  void TearDown() override {
    std::string output = provider_->Shutdown();
    EXPECT_THAT(output, Not(HasSubstr(kPassword)));
  }

  Host& host() { return provider_->host(); }
  Sandbox& sandbox() { return provider_->sandbox(); }
  // On failure returns a default Value, so the test goes on and fails on its later expectations
  // instead of stopping here.
  Value Config(const char* type, const json& j) {
    auto v = host().ConfigValue(type, j);
    EXPECT_TRUE(v.has_value()) << (v ? "" : v.error());
    return v ? *v : Value();
  }
  // A null value of the resource's schema type, used as the prior state of creates.
  Value Null(const char* type) { return Value::Null(host().Schema(type)->type); }
  // Parameters of the most recent request for the method, or a null JSON when there was none.
  json LastParams(const std::string& method) {
    auto requests = sandbox().RequestsFor(method);
    return requests.empty() ? json() : requests.back().params;
  }
  // The data the sandbox registrar holds, read directly rather than through the provider.
  json Snapshot() { return sandbox().GetRegistrar().Snapshot(); }

  // Creates a contact and returns its state.
  Value CreateContact(const json& config) {
    // A create from null prior state; any diagnostic fails the calling test.
    auto created = host().ApplyConfig(kContact, Null(kContact), Config(kContact, config));
    EXPECT_THAT(created.diags, IsEmpty()) << tfhost::ToString(created.diags);
    return created.state;
  }

  std::unique_ptr<Provider> provider_;
};

TEST_F(DomainsAndContacts, ContactIsCreatedReadUpdatedImportedAndDeleted) {
  Value config = Config(kContact, ContactConfig());
  auto created = host().ApplyConfig(kContact, Null(kContact), config);
  ASSERT_THAT(created.diags, IsEmpty()) << tfhost::ToString(created.diags);
  EXPECT_EQ(created.action, Action::Create);
  std::string id = Str(created.state, "id");
  // The ID is a decimal string; info and delete send it as a number via stoll, while update sends
  // it as the string.
  ASSERT_TRUE(std::regex_match(id, std::regex("[0-9]+"))) << id;
  // The create sends every mapped attribute, including an empty "sp" and protection false that the
  // configuration never set.
  EXPECT_EQ(LastParams("contact.create"), json({{"type", "PERSON"},
                                                {"name", "Jane Doe"},
                                                {"org", "Doe Ltd"},
                                                {"street", "Main St 1"},
                                                {"city", "Berlin"},
                                                {"pc", "10115"},
                                                {"sp", ""},
                                                {"cc", "DE"},
                                                {"voice", "+49.301234"},
                                                {"email", "jane@example.com"},
                                                {"protection", false}}));

  // Read back: the registrar's values match the configuration, so nothing is planned.
  auto replanned = host().PlanOnly(kContact, created.state, config);
  EXPECT_THAT(replanned.diags, IsEmpty()) << tfhost::ToString(replanned.diags);
  EXPECT_EQ(replanned.action, Action::NoOp);
  // The refresh during planning reads the contact by its numeric ID.
  EXPECT_EQ(LastParams("contact.info"), json({{"id", std::stoll(id)}, {"wide", 2}}));

  // One edit changes, adds and removes attributes at once: city changes, fax and whois protection
  // are added, organization goes.
  json changed_config = ContactConfig();
  changed_config["city"] = "Hamburg";
  changed_config["fax"] = "+49.305678";
  changed_config["whois_protection"] = true;
  changed_config.erase("organization");
  Value changed = Config(kContact, changed_config);
  auto updated = host().ApplyConfig(kContact, created.state, changed);
  ASSERT_THAT(updated.diags, IsEmpty()) << tfhost::ToString(updated.diags);
  EXPECT_EQ(updated.action, Action::Update);
  // The update sends only what changed: the removed organization is sent as an empty "org", and
  // unchanged attributes are absent.
  EXPECT_EQ(LastParams("contact.update"), json({{"id", id},
                                                {"city", "Hamburg"},
                                                {"org", ""},
                                                {"fax", "+49.305678"},
                                                {"protection", true}}));
  // The snapshot keys contacts by their ID as a string.
  json stored = Snapshot()["contacts"][id];
  EXPECT_EQ(stored["city"], "Hamburg");
  EXPECT_EQ(stored["protection"], true);
  EXPECT_EQ(stored["org"], "");
  auto after_update = host().PlanOnly(kContact, updated.state, changed);
  EXPECT_EQ(after_update.action, Action::NoOp) << tfhost::ToString(after_update.diags);

  // Import needs only the ID and must rebuild the same state as the update left.
  auto imported = host().ImportResource(kContact, id);
  ASSERT_THAT(imported.diags, IsEmpty()) << tfhost::ToString(imported.diags);
  for (const char* attr : {"id", "type", "name", "street_address", "city", "postal_code",
                           "country_code", "phone_number", "fax", "email"}) {
    EXPECT_EQ(Str(imported.state, attr), Str(updated.state, attr)) << attr;
  }
  // whois_protection is a boolean, so it is compared apart from the string attributes above.
  EXPECT_EQ(*imported.state.Attr("whois_protection"), Value::Bool(true));
  // The imported state plans nothing against the same configuration, so import and refresh agree.
  auto after_import = host().PlanOnly(kContact, imported.state, changed);
  EXPECT_EQ(after_import.action, Action::NoOp) << tfhost::ToString(after_import.diags);

  auto destroyed = host().Destroy(kContact, updated.state);
  ASSERT_THAT(destroyed.diags, IsEmpty()) << tfhost::ToString(destroyed.diags);
  EXPECT_TRUE(destroyed.state.IsNull());
  // The contact is gone from the registrar, not just from the state.
  EXPECT_EQ(LastParams("contact.delete"), json({{"id", std::stoll(id)}}));
  EXPECT_FALSE(Snapshot()["contacts"].contains(id));
}

TEST_F(DomainsAndContacts, DomainIsCreatedReadUpdatedImportedAndDeleted) {
  Value contact = CreateContact(ContactConfig());
  json other_config = ContactConfig();
  other_config["name"] = "John Doe";
  Value other = CreateContact(other_config);
  // The domain's contacts take numeric IDs, so the created contacts' string IDs are parsed.
  int64_t c1 = std::stoll(Str(contact, "id"));
  int64_t c2 = std::stoll(Str(other, "id"));

  json base = {{"name", "example.com"},
               {"nameservers", {"ns1.example.net", "ns2.example.net"}},
               {"period", "1"},
               {"contacts", Contacts(c1, c1, c1, c1)}};
  auto created = host().ApplyConfig(kDomain, Null(kDomain), Config(kDomain, base));
  ASSERT_THAT(created.diags, IsEmpty()) << tfhost::ToString(created.diags);
  EXPECT_EQ(created.action, Action::Create);
  EXPECT_EQ(Str(created.state, "id"), "example.com");
  // transferLock true and renewalMode AUTORENEW are sent though not configured, so these are the
  // values a domain gets by default.
  EXPECT_EQ(LastParams("domain.create"), json({{"domain", "example.com"},
                                               {"ns", {"ns1.example.net", "ns2.example.net"}},
                                               {"period", "1"},
                                               {"registrant", c1},
                                               {"admin", c1},
                                               {"tech", c1},
                                               {"billing", c1},
                                               {"transferLock", true},
                                               {"renewalMode", "AUTORENEW"}}));
  auto replanned = host().PlanOnly(kDomain, created.state, Config(kDomain, base));
  EXPECT_EQ(replanned.action, Action::NoOp) << tfhost::ToString(replanned.diags);
  EXPECT_EQ(LastParams("domain.info"), json({{"domain", "example.com"}, {"wide", 2}}));

  // Changes are cumulative: each edit merges into the configuration left by the ones before, and
  // each update starts from the state the previous one returned.
  struct Change {
    const char* what;
    json edit;  // merged into the configuration
    json sent;  // besides "domain"
  } changes[] = {
      {"nameservers", {{"nameservers", {"ns3.example.net"}}}, {{"ns", {"ns3.example.net"}}}},
      {"period", {{"period", "2"}}, {{"period", "2"}}},
      {"renewal mode", {{"renewal_mode", "AUTOEXPIRE"}}, {{"renewalMode", "AUTOEXPIRE"}}},
      {"transfer lock", {{"transfer_lock", false}}, {{"transferLock", false}}},
      {"one contact",
       {{"contacts", Contacts(c1, c2, c1, c1)}},
       {{"registrant", c1}, {"admin", c2}, {"tech", c1}, {"billing", c1}}},
      {"extra data added",
       {{"extra_data", {{"x-trustee", "1"}}}},
       {{"extData", {{"x-trustee", "1"}}}}},
      {"extra data removed", {{"extra_data", nullptr}}, {{"extData", json::object()}}},
      {"nameservers removed", {{"nameservers", nullptr}}, {{"ns", json::array()}}},
  };
  Value state = created.state;
  json config = base;
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    // In a merge patch a null removes the key, so "extra data removed" drops extra_data, which the
    // update sends as an empty extData object, and removed nameservers go out as an empty ns
    // array.
    config.merge_patch(c.edit);
    auto updated = host().ApplyConfig(kDomain, state, Config(kDomain, config));
    ASSERT_THAT(updated.diags, IsEmpty()) << tfhost::ToString(updated.diags);
    EXPECT_EQ(updated.action, Action::Update);
    // The expected parameters are each edit's own plus the domain name, which every update
    // carries.
    json sent = c.sent;
    sent["domain"] = "example.com";
    EXPECT_EQ(LastParams("domain.update"), sent);
    state = updated.state;
    // The registrar now reports what was configured.
    auto again = host().PlanOnly(kDomain, state, Config(kDomain, config));
    EXPECT_EQ(again.action, Action::NoOp) << tfhost::ToString(again.diags);
  }
  // After all changes the registrar holds the second contact as admin, AUTOEXPIRE and no transfer
  // lock.
  json stored = Snapshot()["domains"]["example.com"];
  EXPECT_EQ(stored["admin"], c2);
  EXPECT_EQ(stored["renewalMode"], "AUTOEXPIRE");
  EXPECT_EQ(stored["transferLock"], false);

  // Another name is another domain: the update refuses it and calls nothing.
  json renamed = config;
  renamed["name"] = "example.org";
  // Cleared so Methods() shows only what the refused apply sends.
  sandbox().ClearRequests();
  auto refused = host().ApplyConfig(kDomain, state, Config(kDomain, renamed));
  ASSERT_EQ(refused.diags.size(), 1u) << tfhost::ToString(refused.diags);
  EXPECT_EQ(refused.diags[0].summary, "domain 'name' cannot be updated");
  EXPECT_EQ(refused.diags[0].detail, "");
  EXPECT_EQ(refused.state, state);
  // Only the refresh before planning reaches the registrar; no domain.update is sent.
  EXPECT_THAT(provider_->Methods(), ElementsAre("domain.info")) << "only the refresh";

  auto imported = host().ImportResource(kDomain, "example.com");
  ASSERT_THAT(imported.diags, IsEmpty()) << tfhost::ToString(imported.diags);
  // Importing by name yields exactly the state built by the updates.
  EXPECT_EQ(imported.state, state);
  EXPECT_EQ(LastParams("domain.info"), json({{"domain", "example.com"}, {"wide", 2}}));

  auto destroyed = host().Destroy(kDomain, state);
  ASSERT_THAT(destroyed.diags, IsEmpty()) << tfhost::ToString(destroyed.diags);
  EXPECT_TRUE(destroyed.state.IsNull());
  EXPECT_EQ(LastParams("domain.delete"), json({{"domain", "example.com"}}));
  // The domain is gone from the registrar itself.
  EXPECT_FALSE(Snapshot()["domains"].contains("example.com"));
}

// Every way a callback can fail reaches the host as exactly one error with its summary
// and detail, and leaves the stored state as it was.
TEST_F(DomainsAndContacts, FailuresReachTheHostAsOneDiagnostic) {
  // Every case starts from this contact and domain; since failures leave them untouched, the same
  // prior states serve each case.
  Value contact = CreateContact(ContactConfig());
  std::string cid = Str(contact, "id");
  json domain_config = {
      {"name", "example.com"},
      {"period", "1"},
      {"contacts", Contacts(std::stoll(cid), std::stoll(cid), std::stoll(cid), std::stoll(cid))}};
  auto domain = host().ApplyConfig(kDomain, Null(kDomain), Config(kDomain, domain_config));
  ASSERT_THAT(domain.diags, IsEmpty()) << tfhost::ToString(domain.diags);

  json changed_domain = domain_config;
  changed_domain["period"] = "3";
  json changed_contact = ContactConfig();
  changed_contact["city"] = "Hamburg";
  json retyped_contact = ContactConfig();
  retyped_contact["type"] = "ORG";
  // A contact state whose ID is "abc", as importing under that name would produce; the contact
  // refresh without a fault reads it.
  Value lettered_contact = contact;
  lettered_contact.SetAttr("id", Value::String("abc"));

  // Shared detail beginnings: the result code rejection, and the page that is no JSON, matched as
  // a prefix.
  const std::string kOr1001 = "API response not status code 1000 or 1001. Got response: ";
  const std::string kPage = "could not unmarshal rpc response to json: ...";
  enum Op { kCreate, kRefresh, kUpdate, kDestroy, kImport };
  struct Case {
    const char* type;
    Op op;
    const char* method;  // the method the fault is set on; nullptr: none
    Fault fault;
    std::string summary;
    std::string detail;  // exact, or the beginning when it ends in "..."
  } cases[] = {
      {kDomain, kCreate, "domain.create", Fault::HtmlPage(502), "Could not create domain", kPage},
      {kDomain, kCreate, "domain.create", Fault::ResultCode(2302), "Could not create domain",
       kOr1001 + R"({"code":2302)" + kInjected},
      {kDomain, kRefresh, "domain.info", Fault::HtmlPage(500), "Could not get domain info", kPage},
      {kDomain, kRefresh, "domain.info", Fault::ResultCode(1001), "Could not get domain info",
       std::string(R"(API response not status code 1000. Got response: {"code":1001)") + kInjected},
      {kDomain, kRefresh, "domain.info", Fault::ResultCode(1000), "Could not get domain info",
       std::string(R"(API response has no "resData" object. Got response: {"code":1000)") +
           kInjected},
      {kDomain, kUpdate, "domain.update", Fault::HtmlPage(500), "Could not get domain info", kPage},
      {kDomain, kUpdate, "domain.update", Fault::ResultCode(2400), "Could not get domain info",
       kOr1001 + R"({"code":2400)" + kInjected},
      {kDomain, kDestroy, "domain.delete", Fault::HtmlPage(500), "Could not delete domain", kPage},
      {kDomain, kDestroy, "domain.delete", Fault::ResultCode(2305), "Could not delete domain",
       std::string(R"(API response not status code 1000 pr 1001. Got response: {"code":2305)") +
           kInjected},
      {kDomain, kImport, "domain.info", Fault::ResultCode(2303), "Could not get domain info",
       std::string(R"(API response not status code 1000. Got response: {"code":2303)") + kInjected},
      {kContact, kCreate, "contact.create", Fault::HtmlPage(502), "Could not create contact",
       kPage},
      {kContact, kCreate, "contact.create", Fault::ResultCode(2005), "Could not create contact",
       kOr1001 + R"({"code":2005)" + kInjected},
      {kContact, kCreate, "contact.create", Fault::Body(R"({"code":1000,"resData":{"id":true}})"),
       "Unknown type", "API returned unknown type for contact id: boolean"},
      {kContact, kRefresh, "contact.info", Fault::HtmlPage(500), "Could not get contact info",
       kPage},
      {kContact, kRefresh, "contact.info", Fault::ResultCode(1001), "Could not get contact info",
       std::string(R"(API response not status code 1000. Got response: {"code":1001)") + kInjected},
      {kContact, kRefresh, "contact.info",
       Fault::Body(json({{"code", 1000},
                         {"resData",
                          {{"contact",
                            {{"type", "PERSON"},
                             {"name", "N"},
                             {"street", "S"},
                             {"city", "C"},
                             {"pc", "P"},
                             {"cc", "DE"},
                             {"voice", "V"},
                             {"email", "E"},
                             {"protection", "yes"}}}}}})
                       .dump()),
       "api error. expected 'protection' boolean string could not be converted to actual boolean "
       "value",
       ""},
      {kContact,
       kImport,
       nullptr,
       {},
       "Could not read numerical contact id",
       "parsing \"abc\": invalid syntax"},
      {kContact, kUpdate, nullptr, {}, "contact 'type' cannot be updated.", ""},
      {kContact, kUpdate, "contact.update", Fault::HtmlPage(500), "Could not update contact",
       kPage},
      {kContact, kUpdate, "contact.update", Fault::ResultCode(2303), "Could not update contact",
       kOr1001 + R"({"code":2303)" + kInjected},
      {kContact, kDestroy, "contact.delete", Fault::HtmlPage(500), "Could not delete contact",
       kPage},
      {kContact, kDestroy, "contact.delete", Fault::ResultCode(2305), "Could not delete contact",
       kOr1001 + R"({"code":2305)" + kInjected},
      {kContact,
       kRefresh,
       nullptr,
       {},
       "Could not read numerical contact id",
       "parsing \"abc\": invalid syntax"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.summary + " / " + c.detail);
    // Only the case's fault applies; the registrar's data stays from one case to the next.
    sandbox().ClearFaults();
    if (c.method) sandbox().SetFault(c.method, c.fault);
    bool is_domain = std::string(c.type) == kDomain;
    // The prior state the refresh, update and destroy cases start from.
    const Value& prior = is_domain ? domain.state : contact;
    tfhost::Host::Outcome outcome;
    switch (c.op) {
      case kCreate:
        outcome =
            host().ApplyConfig(c.type, Null(c.type),
                               Config(c.type, is_domain ? json(domain_config) : ContactConfig()));
        break;
      case kRefresh:
        // The contact ID "abc" is the state of a contact imported under that name.
        outcome = host().Refresh(c.type, c.method || is_domain ? prior : lettered_contact);
        break;
      case kUpdate:
        // The domain's period becomes "3"; a faulted contact update changes the city, while the
        // one without a fault changes its type to ORG, which is refused.
        outcome = host().ApplyConfig(
            c.type, prior,
            Config(c.type,
                   is_domain ? changed_domain : (c.method ? changed_contact : retyped_contact)));
        break;
      case kDestroy:
        outcome = host().Destroy(c.type, prior);
        break;
      case kImport:
        // The domain is imported by name, the contact by the ID "abc".
        outcome = host().ImportResource(c.type, is_domain ? "example.com" : "abc");
        break;
    }
    // Each failure reaches the host as exactly one error diagnostic with an empty path.
    ASSERT_EQ(outcome.diags.size(), 1u) << tfhost::ToString(outcome.diags);
    const tfhost::Diag& d = outcome.diags[0];
    EXPECT_TRUE(d.error);
    EXPECT_EQ(d.summary, c.summary);
    EXPECT_EQ(d.path, "");
    if (c.detail.ends_with("...")) {
      EXPECT_THAT(d.detail, StartsWith(c.detail.substr(0, c.detail.size() - 3)));
    } else {
      EXPECT_EQ(d.detail, c.detail);
    }
    // A failed create or import leaves no resource, so the state is null.
    if (c.op == kCreate || c.op == kImport) {
      EXPECT_TRUE(outcome.state.IsNull()) << "no resource";
    } else if (c.method || is_domain) {
      EXPECT_EQ(outcome.state, prior) << "the state stays as it was";
    }
  }
  // After all cases both resources still exist at the registrar, so no failed delete removed them.
  sandbox().ClearFaults();
  EXPECT_TRUE(Snapshot()["domains"].contains("example.com"));
  EXPECT_TRUE(Snapshot()["contacts"].contains(cid));
}

TEST_F(DomainsAndContacts, ConfigurationIsValidated) {
  // A valid domain base configuration with placeholder contact IDs.
  json domain = {{"name", "example.com"}, {"period", "1"}, {"contacts", Contacts(1, 1, 1, 1)}};
  json contact = ContactConfig();
  struct Case {
    const char* type;
    json config;
    const char* attribute;
    json value;
    std::string summary;
    std::string detail;
  } cases[] = {
      {kDomain, domain, "renewal_mode", "autorenew", "Invalid contact type",
       "Must be one of: AUTORENEW, AUTODELETE, AUTOEXPIRE"},
      {kContact, contact, "type", "person", "Invalid contact type",
       "Must be one of: ORG, PERSON, ROLE"},
      {kContact, contact, "country_code", "D", "Could not validate country code",
       "Expected a two digit country code, got 'D' with (1) digits"},
      {kContact, contact, "remarks", std::string(256, 'r'), "Remarks is too long",
       "Maximum allowed length is 255 characters"},
  };
  // Each case puts one invalid value into a valid base; the base then validates cleanly, so the
  // diagnostic comes from that attribute alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    json config = c.config;
    // E.g. remarks of 256 characters, one more than the 255 allowed.
    config[c.attribute] = c.value;
    tfhost::Diags diags = host().Validate(c.type, Config(c.type, config));
    ASSERT_EQ(diags.size(), 1u) << tfhost::ToString(diags);
    EXPECT_EQ(diags[0].summary, c.summary);
    EXPECT_EQ(diags[0].detail, c.detail);
    // The diagnostic points at the invalid attribute.
    EXPECT_EQ(diags[0].path, c.attribute);
    // The untouched base configuration validates without any diagnostic.
    EXPECT_THAT(host().Validate(c.type, Config(c.type, c.config)), IsEmpty());
  }
}

}  // namespace
