// Whole cycles of the tfhost executable as a script runs it in place of terraform: the
// complete example configured against the sandbox registrar (in this process), the real
// provider executable, plan → apply → plan → changed variable → apply → import → destroy,
// checked in the state file, in the registrar and in the lines a person reads.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "tfhost/engine.h"
#include "tfhost/launcher.h"

namespace tfhost {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using tools::sandbox::Fault;
using tools::sandbox::Sandbox;

constexpr char kPassword[] = "sandbox-password";

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

class EngineCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto sandbox = Sandbox::Start({});
    ASSERT_TRUE(sandbox.has_value()) << sandbox.error();
    sandbox_ = std::move(*sandbox);
    dir_ = fs::temp_directory_path() /
           ("engine-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    fs::copy_file(Example("main.tf.json"), dir_ / "config" / "main.tf.json");
  }

  void TearDown() override {
    if (sandbox_) sandbox_->Stop();
    fs::remove_all(dir_);
  }

  static fs::path Example(const std::string& file) {
    return fs::path(ZARVO_SOURCE_DIR) / "examples" / "complete" / file;
  }

  // Runs `tfhost COMMAND` with the sandbox's endpoint and credentials: the user name on
  // the command line, the password from the environment, as people tend to split them.
  Ran Tfhost(const std::string& command, std::vector<std::string> extra = {},
             const std::function<void(pid_t)>& started = nullptr) {
    LaunchOptions opts;
    opts.executable = TFHOST_PATH;
    opts.magic_cookie = false;
    opts.auto_mtls = false;
    opts.args = {command,
                 "-provider",
                 ZARVO_PROVIDER_PATH,
                 "-dir",
                 (dir_ / "config").string(),
                 "-state=" + StatePath().string(),
                 "-var",
                 "api_url=" + sandbox_->Url(),
                 "-var",
                 "zarvo_username=sandbox-user"};
    opts.args.insert(opts.args.end(), extra.begin(), extra.end());
    opts.env["TF_VAR_zarvo_password"] = kPassword;
    opts.env["ZARVO_COOKIE_FILE"] = (dir_ / "cookies.json").string();
    auto finished = RunToEnd(opts, std::chrono::minutes(3), started);
    EXPECT_TRUE(finished.has_value()) << (finished ? "" : finished.error());
    if (!finished) return {};
    Ran r{finished->status, finished->out, finished->err};
    // Nothing the provider does may break the protocol, and no secret reaches the output.
    EXPECT_THAT(r.err, Not(HasSubstr("violation"))) << r.err;
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(kPassword)));
    return r;
  }

  fs::path StatePath() const { return dir_ / "state.json"; }

  StateFile State() {
    auto s = ReadStateFile(StatePath());
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error());
    return s ? *s : StateFile{};
  }

  static json Attributes(const StateFile& s, const std::string& type, const std::string& name) {
    auto it = s.resources.find({type, name});
    return it == s.resources.end() ? json() : it->second.attributes;
  }

  // Calls the registrar directly, as someone working outside the engine would.
  json RegistrarCall(const std::string& method, const json& params) {
    auto& registrar = sandbox_->GetRegistrar();
    auto login =
        registrar.Handle("account.login", {{"user", "sandbox-user"}, {"pass", kPassword}}, "");
    EXPECT_TRUE(login.new_session.has_value());
    return registrar.Handle(method, params, login.new_session.value_or("")).body;
  }

  json Snapshot() { return sandbox_->GetRegistrar().Snapshot(); }

  std::unique_ptr<Sandbox> sandbox_;
  fs::path dir_;
};

// Every line "ADDRESS: Creation complete after Ns [id=...]", as address → id.
std::map<std::string, std::string> Created(const std::string& out) {
  std::map<std::string, std::string> ids;
  std::regex line(R"((\S+): Creation complete after \d+s \[id=([^\]]*)\])");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
       ++it) {
    ids[(*it)[1]] = (*it)[2];
  }
  return ids;
}

TEST_F(EngineCycleTest, PlanApplyChangeImportDestroy) {
  // A first plan proposes all seven resources and writes no state.
  Ran plan = Tfhost("plan", {"-detailed-exitcode"});
  EXPECT_EQ(plan.status, 2) << plan.err;
  EXPECT_THAT(plan.out, HasSubstr("  # zarvo_domain.demo will be created\n"
                                  "  + resource \"zarvo_domain\" \"demo\" {\n"));
  EXPECT_THAT(plan.out, HasSubstr("      + name          = \"zarvo-demo.com\"\n"));
  // The contact's id is decided at creation, so the domain's contacts are not known yet.
  EXPECT_THAT(plan.out, HasSubstr("          + admin      = (known after apply)\n"));
  EXPECT_THAT(plan.out, HasSubstr("Plan: 7 to add, 0 to change, 0 to destroy.\n"));
  EXPECT_THAT(plan.out, HasSubstr("  + domain_id = (known after apply)\n"));
  EXPECT_FALSE(fs::exists(StatePath()));

  Ran apply = Tfhost("apply", {"-auto-approve"});
  ASSERT_EQ(apply.status, 0) << apply.out << apply.err;
  EXPECT_THAT(apply.out,
              HasSubstr("Apply complete! Resources: 7 added, 0 changed, 0 destroyed.\n"));
  auto ids = Created(apply.out);
  ASSERT_EQ(ids.size(), 7u) << apply.out;
  EXPECT_EQ(ids["zarvo_domain.demo"], "zarvo-demo.com");
  // Dependencies first: the contact before the domain, the domain before its records.
  EXPECT_LT(apply.out.find("zarvo_domain_contact.owner: Creation complete"),
            apply.out.find("zarvo_domain.demo: Creating..."));
  EXPECT_LT(apply.out.find("zarvo_domain.demo: Creation complete"),
            apply.out.find("zarvo_nameserver_record.www: Creating..."));

  StateFile state = State();
  ASSERT_EQ(state.resources.size(), 7u);
  json contact = Attributes(state, "zarvo_domain_contact", "owner");
  json domain = Attributes(state, "zarvo_domain", "demo");
  int64_t contact_id = std::stoll(contact["id"].get<std::string>());
  // The string id became the number the contacts block holds.
  EXPECT_EQ(domain["contacts"][0]["admin"], contact_id);
  EXPECT_EQ(Attributes(state, "zarvo_nameserver_record", "mail")["content"], "mail.zarvo-demo.com");
  EXPECT_EQ(Attributes(state, "zarvo_nameserver_record", "www")["ttl"], 3600);
  EXPECT_EQ(state.resources.at({"zarvo_domain", "demo"}).dependencies,
            (std::set<Address>{{"zarvo_domain_contact", "owner"}}));
  json registrar = Snapshot();
  EXPECT_EQ(registrar["domains"]["zarvo-demo.com"]["admin"], contact_id);
  EXPECT_EQ(registrar["records"].size(), 4u);
  ASSERT_EQ(registrar["dnskeys"].size(), 1u);
  std::string digest = registrar["dnskeys"].begin().value()["digest"];
  EXPECT_EQ(state.outputs.at("domain_id").value, "zarvo-demo.com");
  EXPECT_EQ(state.outputs.at("ds_digest").value, digest);
  EXPECT_THAT(apply.out, HasSubstr("Outputs:\n\ndomain_id = \"zarvo-demo.com\"\nds_digest = \"" +
                                   digest + "\"\n"));

  // Nothing changed since: the refreshed states plan to nothing.
  plan = Tfhost("plan", {"-detailed-exitcode"});
  EXPECT_EQ(plan.status, 0) << plan.out << plan.err;
  EXPECT_THAT(plan.out, HasSubstr("zarvo_domain.demo: Refreshing state... [id=zarvo-demo.com]\n"));
  EXPECT_THAT(plan.out, HasSubstr("No changes. Your infrastructure matches the configuration."));

  // A new value of a variable changes one record in place.
  apply = Tfhost("apply", {"-var", "www_ttl=600"});
  ASSERT_EQ(apply.status, 0) << apply.out << apply.err;
  EXPECT_THAT(apply.out, HasSubstr("  # zarvo_nameserver_record.www will be updated in-place\n"));
  EXPECT_THAT(apply.out, HasSubstr("      ~ ttl "));
  EXPECT_THAT(apply.out, HasSubstr("= 3600 -> 600\n"));
  EXPECT_THAT(apply.out, HasSubstr("Plan: 0 to add, 1 to change, 0 to destroy.\n"));
  EXPECT_THAT(apply.out,
              HasSubstr("zarvo_nameserver_record.www: Modifying... [id=zarvo-demo.com:"));
  EXPECT_THAT(apply.out,
              HasSubstr("Apply complete! Resources: 0 added, 1 changed, 0 destroyed.\n"));
  state = State();
  EXPECT_EQ(Attributes(state, "zarvo_nameserver_record", "www")["ttl"], 600);
  std::string www_id = Attributes(state, "zarvo_nameserver_record", "www")["id"];
  EXPECT_EQ(Snapshot()["records"][www_id.substr(www_id.find(':') + 1)]["ttl"], 600);

  // A record made by hand is imported to the address the configuration now names.
  json made = RegistrarCall(
      "nameserver.createRecord",
      {{"domain", "zarvo-legacy.net"}, {"name", "www"}, {"type", "A"}, {"content", "192.0.2.80"}});
  ASSERT_EQ(made["code"], 1000) << made;
  std::string legacy_id =
      "zarvo-legacy.net:" + std::to_string(made["resData"]["id"].get<int64_t>());
  fs::copy_file(Example("import/legacy.tf.json"), dir_ / "config" / "legacy.tf.json");
  Ran import =
      Tfhost("import", {"-var", "www_ttl=600", "zarvo_nameserver_record.legacy", legacy_id});
  ASSERT_EQ(import.status, 0) << import.out << import.err;
  EXPECT_THAT(import.out, HasSubstr("zarvo_nameserver_record.legacy: Importing from ID \"" +
                                    legacy_id + "\"...\n"));
  EXPECT_THAT(import.out, HasSubstr("Import successful!\n"));
  state = State();
  json legacy = Attributes(state, "zarvo_nameserver_record", "legacy");
  EXPECT_EQ(legacy["id"], legacy_id);
  EXPECT_EQ(legacy["content"], "192.0.2.80");

  Ran again =
      Tfhost("import", {"-var", "www_ttl=600", "zarvo_nameserver_record.legacy", legacy_id});
  EXPECT_EQ(again.status, 1);
  EXPECT_THAT(again.err, HasSubstr("Error: Resource already managed by Terraform"));
  Ran unconfigured = Tfhost("import", {"-var", "www_ttl=600", "zarvo_nameserver_record.nope", "x"});
  EXPECT_EQ(unconfigured.status, 1);
  EXPECT_THAT(unconfigured.err, HasSubstr("Error: Configuration for import target does not exist"));

  // The imported record matches its configuration.
  plan = Tfhost("plan", {"-detailed-exitcode", "-var", "www_ttl=600"});
  EXPECT_EQ(plan.status, 0) << plan.out << plan.err;

  // Without its configuration the record goes again.
  fs::remove(dir_ / "config" / "legacy.tf.json");
  apply = Tfhost("apply", {"-var", "www_ttl=600"});
  ASSERT_EQ(apply.status, 0) << apply.out << apply.err;
  EXPECT_THAT(apply.out, HasSubstr("  # zarvo_nameserver_record.legacy will be destroyed\n"
                                   "  # (because zarvo_nameserver_record.legacy is not in "
                                   "configuration)\n"));
  EXPECT_THAT(apply.out,
              HasSubstr("Apply complete! Resources: 0 added, 0 changed, 1 destroyed.\n"));
  EXPECT_FALSE(State().resources.count({"zarvo_nameserver_record", "legacy"}));
  EXPECT_FALSE(Snapshot()["records"].contains(legacy_id.substr(legacy_id.find(':') + 1)));

  Ran destroy = Tfhost("destroy", {"-auto-approve", "-var", "www_ttl=600"});
  ASSERT_EQ(destroy.status, 0) << destroy.out << destroy.err;
  EXPECT_THAT(destroy.out, HasSubstr("  # zarvo_domain.demo will be destroyed\n"));
  EXPECT_THAT(destroy.out, HasSubstr("Plan: 0 to add, 0 to change, 7 to destroy.\n"));
  EXPECT_THAT(destroy.out, HasSubstr("  - domain_id = \"zarvo-demo.com\" -> null\n"));
  EXPECT_THAT(destroy.out, HasSubstr("Destroy complete! Resources: 7 destroyed.\n"));
  // Dependents go first: the records before their domain, the domain before its contact.
  EXPECT_LT(destroy.out.find("zarvo_nameserver_record.www: Destruction complete"),
            destroy.out.find("zarvo_domain.demo: Destroying..."));
  EXPECT_LT(destroy.out.find("zarvo_domain.demo: Destruction complete"),
            destroy.out.find("zarvo_domain_contact.owner: Destroying..."));
  state = State();
  EXPECT_TRUE(state.resources.empty());
  EXPECT_TRUE(state.outputs.empty());
  registrar = Snapshot();
  EXPECT_TRUE(registrar["domains"].empty()) << registrar;
  EXPECT_TRUE(registrar["contacts"].empty()) << registrar;
  EXPECT_TRUE(registrar["records"].empty()) << registrar;
  EXPECT_TRUE(registrar["dnskeys"].empty()) << registrar;
}

TEST_F(EngineCycleTest, AFailedApplyKeepsWhatItDidAndTheNextOneFinishes) {
  sandbox_->SetFault("nameserver.createRecord", Fault::ResultCode(2400));
  Ran apply = Tfhost("apply");
  EXPECT_EQ(apply.status, 1);
  EXPECT_THAT(apply.err, HasSubstr("Error: "));
  EXPECT_THAT(apply.err, HasSubstr("with zarvo_nameserver_record.apex"));
  EXPECT_THAT(apply.out, Not(HasSubstr("Apply complete!")));
  // The first record in order failed; what came before it is in the state.
  StateFile state = State();
  std::set<Address> kept;
  for (const auto& [addr, r] : state.resources) kept.insert(addr);
  EXPECT_EQ(kept, (std::set<Address>{{"zarvo_dnssec_key", "ksk"},
                                     {"zarvo_domain", "demo"},
                                     {"zarvo_domain_contact", "owner"}}));

  sandbox_->ClearFaults();
  apply = Tfhost("apply");
  ASSERT_EQ(apply.status, 0) << apply.out << apply.err;
  EXPECT_THAT(apply.out, HasSubstr("Plan: 4 to add, 0 to change, 0 to destroy.\n"));
  EXPECT_EQ(State().resources.size(), 7u);
  EXPECT_EQ(Snapshot()["contacts"].size(), 1u);
}

// Ctrl-C while the registrar hangs: the call is cancelled and the provider stopped, as
// Terraform does, instead of waiting for the registrar. The records' creates hang for
// longer than the run may take, so only the interrupt can end it in time.
TEST_F(EngineCycleTest, CtrlCCancelsTheCallInFlightAndStopsTheProvider) {
  sandbox_->SetFault("nameserver.createRecord", Fault::Delay(std::chrono::minutes(10)));
  std::atomic<pid_t> tfhost{0};
  std::thread interrupter([&] {
    while (sandbox_->RequestsFor("nameserver.createRecord").empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(tfhost.load(), SIGINT);
  });
  Ran apply = Tfhost("apply", {}, [&](pid_t pid) { tfhost = pid; });
  interrupter.join();
  EXPECT_EQ(apply.status, 1);
  EXPECT_THAT(apply.err, HasSubstr("Interrupt received."));
  EXPECT_THAT(apply.err, HasSubstr("Execution halted"));
  EXPECT_THAT(apply.out, Not(HasSubstr("Apply complete!")));
  // What was done before the interrupt is in the state; the hanging record is not.
  StateFile state = State();
  EXPECT_EQ(state.resources.count({"zarvo_domain", "demo"}), 1u);
  EXPECT_EQ(state.resources.count({"zarvo_nameserver_record", "apex"}), 0u);
  sandbox_->ClearFaults();
}

// A key whose algorithm changes must be replaced; the record that quotes its key tag
// learns the new tag only once the new key exists.
TEST_F(EngineCycleTest, AReplacementDestroysFirstAndDependentsSeeTheNewObject) {
  fs::remove(dir_ / "config" / "main.tf.json");
  std::ofstream(dir_ / "config" / "keys.tf.json") << R"json({
    "variable": {
      "api_url": {}, "zarvo_username": {}, "zarvo_password": {"sensitive": true},
      "algorithm": {"type": "number", "default": 8}
    },
    "provider": {"zarvo": {"api_url": "${var.api_url}", "username": "${var.zarvo_username}",
                           "password": "${var.zarvo_password}"}},
    "resource": {
      "zarvo_dnssec_key": {"k": {
        "domain": "zarvo-keys.net", "algorithm": "${var.algorithm}",
        "public_key": "AwEAAddt2AkLfYGKgiEZB5SmIF8EvrjxNMH6HtxWEA4RJ9Ao6LCWheg8"}},
      "zarvo_nameserver_record": {"tag": {
        "domain": "zarvo-keys.net", "name": "keytag", "type": "TXT",
        "content": "tag=${zarvo_dnssec_key.k.key_tag}"}}
    }
  })json";
  Ran apply = Tfhost("apply");
  ASSERT_EQ(apply.status, 0) << apply.out << apply.err;
  json first_key = Attributes(State(), "zarvo_dnssec_key", "k");

  apply = Tfhost("apply", {"-var", "algorithm=13"});
  ASSERT_EQ(apply.status, 0) << apply.out << apply.err;
  EXPECT_THAT(apply.out, HasSubstr("  # zarvo_dnssec_key.k must be replaced\n"
                                   "-/+ resource \"zarvo_dnssec_key\" \"k\" {\n"));
  EXPECT_THAT(apply.out, HasSubstr("= 8 -> 13 # forces replacement\n"));
  EXPECT_THAT(apply.out, HasSubstr("      ~ content = \"tag=" +
                                   std::to_string(first_key["key_tag"].get<int64_t>()) +
                                   "\" -> (known after apply)\n"));
  EXPECT_THAT(apply.out, HasSubstr("Plan: 1 to add, 1 to change, 1 to destroy.\n"));
  EXPECT_LT(apply.out.find("zarvo_dnssec_key.k: Destruction complete"),
            apply.out.find("zarvo_dnssec_key.k: Creating..."));
  EXPECT_THAT(apply.out,
              HasSubstr("Apply complete! Resources: 1 added, 1 changed, 1 destroyed.\n"));

  StateFile state = State();
  json key = Attributes(state, "zarvo_dnssec_key", "k");
  EXPECT_EQ(key["algorithm"], 13);
  EXPECT_NE(key["id"], first_key["id"]);
  EXPECT_EQ(Attributes(state, "zarvo_nameserver_record", "tag")["content"],
            "tag=" + std::to_string(key["key_tag"].get<int64_t>()));
  json registrar = Snapshot();
  ASSERT_EQ(registrar["dnskeys"].size(), 1u);
  EXPECT_EQ(registrar["dnskeys"].begin().value()["algorithmId"], "13");

  Ran plan = Tfhost("plan", {"-detailed-exitcode", "-var", "algorithm=13"});
  EXPECT_EQ(plan.status, 0) << plan.out << plan.err;
}

TEST_F(EngineCycleTest, UsageAndConfigurationErrorsHaveTheirExitStatus) {
  Ran usage = Tfhost("plan", {"-colour"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_THAT(usage.err, HasSubstr("unknown flag -colour"));

  LaunchOptions opts;
  opts.executable = TFHOST_PATH;
  opts.magic_cookie = false;
  opts.auto_mtls = false;
  opts.args = {
      "apply",  "-provider",         ZARVO_PROVIDER_PATH, "-dir", (dir_ / "config").string(),
      "-state", StatePath().string()};
  opts.env["TF_VAR_zarvo_password"] = std::nullopt;
  auto missing = RunToEnd(opts, std::chrono::minutes(1));
  ASSERT_TRUE(missing.has_value()) << missing.error();
  EXPECT_EQ(missing->status, 1);
  EXPECT_THAT(missing->err, HasSubstr("no value for required variable \"zarvo_password\""));
  EXPECT_FALSE(fs::exists(StatePath()));
}

}  // namespace
}  // namespace tfhost
