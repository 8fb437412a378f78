// Nameserver records and DNSSEC keys end to end: the real provider executable, launched
// and driven by the test host as Terraform drives it, against the sandbox registrar.
// Every answer passes the host's consistency checks; faults injected into the sandbox
// show what each failure looks like to the user.
#include <regex>

#include "registrar_objects.h"

namespace {

using namespace e2e;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using tfhost::Action;
using tools::sandbox::Fault;

constexpr char kRecord[] = "zarvo_nameserver_record";
constexpr char kKey[] = "zarvo_dnssec_key";
constexpr char kKey1[] =
    "oZUBwNU7GdDPeUfLFqac8t/EjD3rNAtslnH0wL3rWs1EZcIvUn37DzoVENg+qBfgtSHWYliE16RYcGDi9lwQZw==";
constexpr char kKey2[] =
    "8GP/szJmwno8byt/rGzNE4IvMjL4cE7wl/vxHWZpIBLG/8aCU8SU900Ji9pmF++I6nzBPdGToEc/dYBc2YH1Lw==";

// The record id part of a record's resource ID.
std::string RecordId(const Value& state) {
  std::string id = Str(state, "id");
  return id.substr(id.find(':') + 1);
}

// ---------------------------------------------------------------- nameserver records

struct RecordCase {
  const char* what;
  json config;
  json sent_on_create;  // without "domain", "type" and "content"
  json change;
  json sent_on_update;  // without "id"
};

const RecordCase kRecordCases[] = {
    {"A record with defaults",
     {{"domain", "example.com"}, {"type", "A"}, {"name", "www"}, {"content", "192.0.2.1"}},
     {{"name", "www"}, {"ttl", 3600}},
     {{"content", "192.0.2.2"}, {"ttl", 600}},
     {{"content", "192.0.2.2"}, {"ttl", 600}}},
    {"MX record with priority",
     {{"domain", "example.com"},
      {"type", "MX"},
      {"content", "mail.example.com"},
      {"prio", 10},
      {"ttl", 300}},
     {{"prio", 10}, {"ttl", 300}},
     {{"prio", 20}},
     {{"prio", 20}}},
    {"TXT record",
     {{"domain", "example.com"}, {"type", "TXT"}, {"content", "v=spf1 -all"}},
     {{"ttl", 3600}},
     {{"name", "mail"}},
     {{"name", "mail"}}},
    {"frame redirection",
     {{"domain", "example.com"},
      {"type", "URL"},
      {"name", "go"},
      {"content", "https://example.org/landing"},
      {"url_redirect_type", "FRAME"},
      {"url_redirect_title", "Example"},
      {"url_redirect_description", "An example"},
      {"url_redirect_fav_icon", "https://example.org/favicon.ico"},
      {"url_redirect_keywords", "example, test"},
      {"url_append", true}},
     {{"name", "go"},
      {"ttl", 3600},
      {"urlRedirectType", "FRAME"},
      {"urlRedirectTitle", "Example"},
      {"urlRedirectDescription", "An example"},
      {"urlRedirectFavIcon", "https://example.org/favicon.ico"},
      {"urlRedirectKeywords", "example, test"},
      {"urlAppend", true}},
     {{"url_redirect_title", "Example 2"}, {"url_redirect_type", "HEADER301"}},
     {{"urlRedirectTitle", "Example 2"}, {"urlRedirectType", "HEADER301"}}},
};

TEST_F(RegistrarObjects, RecordsAreCreatedReadUpdatedImportedAndDeleted) {
  for (const auto& c : kRecordCases) {
    SCOPED_TRACE(c.what);
    Value config = Config(kRecord, c.config);
    auto created = host_->ApplyConfig(kRecord, Null(kRecord), config);
    ASSERT_FALSE(tfhost::HasError(created.diags)) << tfhost::ToString(created.diags);
    ASSERT_EQ(created.action, Action::Create);
    EXPECT_TRUE(std::regex_match(Str(created.state, "id"), std::regex("example\\.com:[0-9]+")))
        << Str(created.state, "id");
    std::string record_id = RecordId(created.state);

    json sent = c.sent_on_create;
    sent.update({{"domain", c.config["domain"]},
                 {"type", c.config["type"]},
                 {"content", c.config["content"]}});
    EXPECT_EQ(LastParams("nameserver.createRecord"), sent);
    json stored = Snapshot()["records"][record_id];
    EXPECT_EQ(stored["type"], c.config["type"]);
    EXPECT_EQ(stored["content"], c.config["content"]);

    // What the registrar reports back matches the configuration: nothing to do.
    auto replanned = host_->PlanOnly(kRecord, created.state, config);
    EXPECT_THAT(replanned.diags, IsEmpty()) << tfhost::ToString(replanned.diags);
    EXPECT_EQ(replanned.action, Action::NoOp);

    json changed_config = c.config;
    changed_config.update(c.change);
    Value changed = Config(kRecord, changed_config);
    auto updated = host_->ApplyConfig(kRecord, created.state, changed);
    ASSERT_FALSE(tfhost::HasError(updated.diags)) << tfhost::ToString(updated.diags);
    EXPECT_EQ(updated.action, Action::Update);
    json sent_update = c.sent_on_update;
    sent_update["id"] = record_id;  // a text, not a number
    EXPECT_EQ(LastParams("nameserver.updateRecord"), sent_update);
    EXPECT_EQ(Str(updated.state, "id"), Str(created.state, "id"));
    stored = Snapshot()["records"][record_id];
    for (const auto& [key, value] : c.sent_on_update.items()) EXPECT_EQ(stored[key], value) << key;

    // An import by "domain:id" reads back everything the configuration holds.
    auto imported = host_->ImportResource(kRecord, "example.com:" + record_id);
    ASSERT_FALSE(tfhost::HasError(imported.diags)) << tfhost::ToString(imported.diags);
    for (const char* attr :
         {"id", "domain", "type", "content", "name", "url_redirect_type", "url_redirect_title",
          "url_redirect_description", "url_redirect_fav_icon", "url_redirect_keywords"}) {
      EXPECT_EQ(Str(imported.state, attr), Str(updated.state, attr)) << attr;
    }
    for (const char* attr : {"ttl", "prio"}) {
      EXPECT_EQ(Int(imported.state, attr), Int(updated.state, attr)) << attr;
    }
    EXPECT_EQ(Bool(imported.state, "url_append"), Bool(updated.state, "url_append"));
    auto after_import = host_->PlanOnly(kRecord, imported.state, changed);
    EXPECT_EQ(after_import.action, Action::NoOp) << tfhost::ToString(after_import.diags);

    auto destroyed = host_->Destroy(kRecord, updated.state);
    ASSERT_FALSE(tfhost::HasError(destroyed.diags)) << tfhost::ToString(destroyed.diags);
    EXPECT_TRUE(destroyed.state.IsNull());
    EXPECT_EQ(LastParams("nameserver.deleteRecord"), json({{"id", record_id}}));
    EXPECT_FALSE(Snapshot()["records"].contains(record_id));
  }
}

TEST_F(RegistrarObjects, RefusedRecordChangesFailAndKeepTheState) {
  Value config = Config(kRecord, kRecordCases[0].config);
  auto created = host_->ApplyConfig(kRecord, Null(kRecord), config);
  ASSERT_FALSE(tfhost::HasError(created.diags)) << tfhost::ToString(created.diags);
  std::string record_id = RecordId(created.state);

  struct Case {
    const char* what;
    const char* method;
    Fault fault;
    bool destroy;
    const char* summary;
    const char* detail_prefix;
  } cases[] = {
      {"update refused", "nameserver.updateRecord", Fault::ResultCode(2303), false,
       "Could not update nameserver record",
       "API response not status code 1000 or 1001. Got response: {"},
      {"update answered with a page", "nameserver.updateRecord", Fault::HtmlPage(502), false,
       "Could not update nameserver record", "could not unmarshal rpc response to json: "},
      {"delete refused", "nameserver.deleteRecord", Fault::ResultCode(2400), true,
       "Could not delete nameserver record",
       "API response not status code 1000 or 1001. Got response: {"},
      {"delete reply without code", "nameserver.deleteRecord", Fault::Body(R"({"msg":"ok"})"), true,
       "Could not delete nameserver record",
       "API response not status code 1000 or 1001. Got response: {"},
  };
  json changed_config = kRecordCases[0].config;
  changed_config.update(kRecordCases[0].change);
  Value changed = Config(kRecord, changed_config);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sandbox_->ClearFaults();
    sandbox_->SetFault(c.method, c.fault);
    auto outcome = c.destroy ? host_->Destroy(kRecord, created.state)
                             : host_->ApplyConfig(kRecord, created.state, changed);
    ASSERT_EQ(outcome.diags.size(), 1u) << tfhost::ToString(outcome.diags);
    EXPECT_TRUE(outcome.diags[0].error);
    EXPECT_EQ(outcome.diags[0].summary, c.summary);
    EXPECT_THAT(outcome.diags[0].detail, StartsWith(c.detail_prefix));
    EXPECT_TRUE(outcome.diags[0].path.empty());
    EXPECT_EQ(outcome.state, created.state) << "the state still describes the record";
  }
  sandbox_->ClearFaults();
  EXPECT_EQ(Snapshot()["records"][record_id]["content"], "192.0.2.1");
}

TEST_F(RegistrarObjects, RecordChangesAnsweredWith1001AreDone) {
  Value config = Config(kRecord, kRecordCases[0].config);
  // 1001: the registrar accepted the change and finishes it later, so the new record is
  // not listed yet; the resource exists all the same.
  sandbox_->SetFault("nameserver.createRecord",
                     Fault::Body(R"({"code":1001,"msg":"pending","resData":{"id":4711}})"));
  auto created = host_->ApplyConfig(kRecord, Null(kRecord), config);
  EXPECT_THAT(created.diags, IsEmpty()) << tfhost::ToString(created.diags);
  EXPECT_EQ(Str(created.state, "id"), "example.com:4711");
  sandbox_->ClearFaults();

  created = host_->ApplyConfig(kRecord, Null(kRecord), config);
  ASSERT_FALSE(tfhost::HasError(created.diags)) << tfhost::ToString(created.diags);
  json changed_config = kRecordCases[0].config;
  changed_config.update(kRecordCases[0].change);
  sandbox_->SetFault("nameserver.updateRecord", Fault::ResultCode(1001));
  auto updated = host_->ApplyConfig(kRecord, created.state, Config(kRecord, changed_config));
  EXPECT_THAT(updated.diags, IsEmpty()) << tfhost::ToString(updated.diags);
  EXPECT_EQ(Str(updated.state, "content"), "192.0.2.2");
  sandbox_->SetFault("nameserver.deleteRecord", Fault::ResultCode(1001));
  auto destroyed = host_->Destroy(kRecord, created.state);
  EXPECT_THAT(destroyed.diags, IsEmpty()) << tfhost::ToString(destroyed.diags);
  EXPECT_TRUE(destroyed.state.IsNull());
  sandbox_->ClearFaults();
}

TEST_F(RegistrarObjects, VanishedRecordIsPlannedForRecreation) {
  Value config = Config(kRecord, kRecordCases[1].config);
  auto created = host_->ApplyConfig(kRecord, Null(kRecord), config);
  ASSERT_FALSE(tfhost::HasError(created.diags)) << tfhost::ToString(created.diags);
  // Another record of the zone stays, so the listing still answers.
  auto other = host_->ApplyConfig(kRecord, Null(kRecord), Config(kRecord, kRecordCases[2].config));
  ASSERT_FALSE(tfhost::HasError(other.diags)) << tfhost::ToString(other.diags);

  // Deleted by hand between two runs of Terraform.
  json removed = RegistrarCall("nameserver.deleteRecord", {{"id", RecordId(created.state)}});
  ASSERT_EQ(removed["code"], 1000) << removed;
  RestartProvider();

  auto refreshed = host_->Refresh(kRecord, created.state);
  EXPECT_TRUE(refreshed.state.IsNull());
  ASSERT_EQ(refreshed.diags.size(), 1u) << tfhost::ToString(refreshed.diags);
  EXPECT_FALSE(refreshed.diags[0].error);
  EXPECT_EQ(refreshed.diags[0].summary, "Nameserver record not found");

  auto planned = host_->PlanOnly(kRecord, created.state, config);
  EXPECT_FALSE(tfhost::HasError(planned.diags)) << tfhost::ToString(planned.diags);
  EXPECT_EQ(planned.action, Action::Create);

  // The other record is untouched by all this.
  auto still = host_->Refresh(kRecord, other.state);
  EXPECT_THAT(still.diags, IsEmpty());
  EXPECT_EQ(still.state, other.state);
}

TEST_F(RegistrarObjects, RefreshOfAZoneListsItOnceUnlessSharingIsOff) {
  constexpr int kRecords = 12;
  std::vector<Value> states;
  for (int i = 0; i < kRecords; ++i) {
    auto created =
        host_->ApplyConfig(kRecord, Null(kRecord),
                           Config(kRecord, {{"domain", "example.com"},
                                            {"name", "host" + std::to_string(i)},
                                            {"type", "A"},
                                            {"content", "192.0.2." + std::to_string(i + 1)}}));
    ASSERT_FALSE(tfhost::HasError(created.diags)) << tfhost::ToString(created.diags);
    states.push_back(created.state);
  }
  struct Case {
    const char* name;
    std::optional<std::string> max_age;
    size_t listings;
  };
  const Case cases[] = {{"shared by default", std::nullopt, 1},
                        {"shared for a set time", "30", 1},
                        {"sharing off", "0", kRecords}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RestartProvider(c.max_age);
    sandbox_->ClearRequests();
    for (const auto& state : states) {
      auto refreshed = host_->Refresh(kRecord, state);
      EXPECT_THAT(refreshed.diags, IsEmpty()) << tfhost::ToString(refreshed.diags);
      EXPECT_EQ(refreshed.state, state);
    }
    EXPECT_EQ(sandbox_->RequestsFor("nameserver.info").size(), c.listings);
  }
}

TEST_F(RegistrarObjects, InvalidListingAgeFailsConfiguration) {
  StopProvider();
  auto diags = StartProvider("ten");
  ASSERT_EQ(diags.size(), 1u) << tfhost::ToString(diags);
  EXPECT_EQ(diags[0].summary, "Could not configure context");
  EXPECT_EQ(diags[0].detail,
            "Invalid ZARVO_ZONE_LISTING_MAX_AGE: not a number of seconds from 0 to 86400: \"ten\"");
}

TEST_F(RegistrarObjects, HostileRepliesGiveOneDiagnosticAndTheProviderServesOn) {
  Value config = Config(kRecord, kRecordCases[0].config);
  auto created = host_->ApplyConfig(kRecord, Null(kRecord), config);
  ASSERT_FALSE(tfhost::HasError(created.diags)) << tfhost::ToString(created.diags);
  const std::string deep =
      "{\"code\":1000,\"resData\":" + std::string(4000, '[') + std::string(4000, ']') + "}";
  // Over the size limit: a valid reply whose message alone is 65 MiB.
  const std::string huge = "{\"code\":1000,\"msg\":\"" + std::string(65 << 20, 'x') + "\"}";
  struct Case {
    const char* what;
    const std::string& body;
    const char* detail_prefix;
  } cases[] = {
      {"4,000 levels deep", deep,
       "could not unmarshal rpc response to json: json: reply not in expected format (nested "
       "more than 64 levels deep), "},
      {"over the size limit", huge,
       "could not read rpc response: reply body larger than the limit of 64 MiB"},
      {"truncated", std::string(R"({"code":1000,"resData":{"record":[{"id":)"),
       "could not unmarshal rpc response to json: json: parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RestartProvider();  // no listing of an earlier step is left to serve the refresh
    sandbox_->SetFault("nameserver.info", Fault::Body(c.body));
    auto refreshed = host_->Refresh(kRecord, created.state);
    sandbox_->ClearFaults();
    ASSERT_EQ(refreshed.diags.size(), 1u) << tfhost::ToString(refreshed.diags).substr(0, 2000);
    EXPECT_EQ(refreshed.diags[0].summary, "Could not get nameserver info");
    EXPECT_THAT(refreshed.diags[0].detail, StartsWith(c.detail_prefix));
    EXPECT_LT(refreshed.diags[0].detail.size(), 4096u);
    EXPECT_EQ(refreshed.state, created.state);
    // The same provider process goes on serving.
    auto again = host_->Refresh(kRecord, created.state);
    EXPECT_THAT(again.diags, IsEmpty()) << tfhost::ToString(again.diags);
    EXPECT_EQ(again.state, created.state);
  }
}

TEST_F(RegistrarObjects, RecordFailuresReachTheHostAsOneDiagnostic) {
  Value config = Config(kRecord, kRecordCases[0].config);
  auto created = host_->ApplyConfig(kRecord, Null(kRecord), config);
  ASSERT_FALSE(tfhost::HasError(created.diags)) << tfhost::ToString(created.diags);
  int64_t id = std::stoll(RecordId(created.state));
  // A listing that holds the record, with one member spoilt.
  auto listing = [&](json entry_changes) {
    json entry = {{"id", id},      {"type", "A"}, {"content", "192.0.2.1"},
                  {"name", "www"}, {"ttl", 3600}, {"prio", 0}};
    entry.update(entry_changes);
    json other = {{"id", id + 1}, {"type", "A"}, {"content", "192.0.2.9"}};
    return json({{"code", 1000}, {"resData", {{"record", {other, entry}}}}}).dump();
  };

  struct Case {
    const char* what;
    const char* method;
    Fault fault;
    bool create;  // else a refresh of the created record
    const char* summary;
    const char* detail_prefix;
  } cases[] = {
      {"create refused", "nameserver.createRecord", Fault::ResultCode(2302), true,
       "Could not add nameserver record",
       "API response not status code 1000 or 1001. Got response: {"},
      {"create answered with a page", "nameserver.createRecord", Fault::HtmlPage(500), true,
       "Could not add nameserver record", "could not unmarshal rpc response to json: "},
      {"create without a record id", "nameserver.createRecord",
       Fault::Body(R"({"code":1000,"resData":{"id":"7"}})"), true,
       "Could not add nameserver record",
       "API response not in expected format (\"id\" is not a number). Got response: {"},
      {"create without result data", "nameserver.createRecord", Fault::Body(R"({"code":1001})"),
       true, "Could not add nameserver record",
       "API response not in expected format (\"resData\" is not an object). Got response: {"},
      {"create with a code that is a text", "nameserver.createRecord",
       Fault::Body(R"({"code":"1000","resData":{"id":7}})"), true,
       "Could not add nameserver record",
       "API response not status code 1000 or 1001. Got response: {"},
      {"listing answered with 1001", "nameserver.info", Fault::ResultCode(1001), false,
       "Could not get nameserver info", "API response not status code 1000. Got response: {"},
      {"listing answered with a page", "nameserver.info", Fault::HtmlPage(503), false,
       "Could not get nameserver info", "could not unmarshal rpc response to json: "},
      {"listing without records", "nameserver.info",
       Fault::Body(R"({"code":1000,"resData":{"record":{}}})"), false,
       "Could not get nameserver info",
       "API response not in expected format (\"record\" is not a list). Got response: {"},
      {"listing without result data", "nameserver.info", Fault::Body(R"({"code":1000})"), false,
       "Could not get nameserver info",
       "API response not in expected format (\"resData\" is not an object). Got response: {"},
      {"record with a text id", "nameserver.info",
       Fault::Body(listing({{"id", std::to_string(id)}})), false, "Could not get nameserver info",
       "API response not in expected format (member \"id\" of record 1 is not a number)"},
      {"matching record with numeric content", "nameserver.info",
       Fault::Body(listing({{"content", 17}})), false, "Could not get nameserver info",
       "API response not in expected format (member \"content\" of record 1 is not a text)"},
      {"matching record with a text ttl", "nameserver.info",
       Fault::Body(listing({{"ttl", "3600"}})), false, "Could not get nameserver info",
       "API response not in expected format (member \"ttl\" of record 1 is not a number)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sandbox_->ClearFaults();
    sandbox_->SetFault(c.method, c.fault);
    auto outcome = c.create ? host_->ApplyConfig(kRecord, Null(kRecord), config)
                            : host_->Refresh(kRecord, created.state);
    ASSERT_EQ(outcome.diags.size(), 1u) << tfhost::ToString(outcome.diags);
    EXPECT_TRUE(outcome.diags[0].error);
    EXPECT_EQ(outcome.diags[0].summary, c.summary);
    EXPECT_THAT(outcome.diags[0].detail, StartsWith(c.detail_prefix));
    EXPECT_TRUE(outcome.diags[0].path.empty());
    // A failed create leaves no resource; a failed refresh leaves the state as it was.
    EXPECT_EQ(outcome.state, c.create ? Null(kRecord) : created.state);
  }
  sandbox_->ClearFaults();
}

TEST_F(RegistrarObjects, ReadAfterCreateThatFailsKeepsTheNewRecord) {
  // The listing is refused right after the create: the record exists at the registrar,
  // so the resource must exist too, with the planned values.
  sandbox_->SetFault("nameserver.info", Fault::ResultCode(2400));
  Value config = Config(kRecord, kRecordCases[0].config);
  auto created = host_->ApplyConfig(kRecord, Null(kRecord), config);
  EXPECT_THAT(created.diags, IsEmpty()) << tfhost::ToString(created.diags);
  EXPECT_TRUE(std::regex_match(Str(created.state, "id"), std::regex("example\\.com:[0-9]+")));
  EXPECT_EQ(Str(created.state, "content"), "192.0.2.1");
  EXPECT_EQ(Int(created.state, "ttl"), 3600);
  sandbox_->ClearFaults();
  auto replanned = host_->PlanOnly(kRecord, created.state, config);
  EXPECT_EQ(replanned.action, Action::NoOp) << tfhost::ToString(replanned.diags);
}

TEST_F(RegistrarObjects, RecordConfigurationIsValidated) {
  struct Case {
    json changes;
    const char* summary;
    const char* detail;
    const char* path;
  } cases[] = {
      {{{"type", "mx"}},
       "Invalid type type",
       "Must be one of: A, AAAA, AFSDB, ALIAS, CAA, CERT, CNAME, HINFO, KEY, LOC, MX, NAPTR, NS, "
       "OPENPGPKEY, PTR, RP, SMIMEA, SOA, SRV, SSHFP, TLSA, TXT, URI, URL",
       "type"},
      {{{"url_redirect_type", "frame"}},
       "Invalid url_redirect_type",
       "Must be one of: HEADER301, HEADER302, FRAME",
       "url_redirect_type"},
  };
  for (const auto& c : cases) {
    json config = kRecordCases[0].config;
    config.update(c.changes);
    auto diags = host_->Validate(kRecord, Config(kRecord, config));
    ASSERT_EQ(diags.size(), 1u) << tfhost::ToString(diags);
    EXPECT_EQ(diags[0].summary, c.summary);
    EXPECT_EQ(diags[0].detail, c.detail);
    EXPECT_EQ(diags[0].path, c.path);
  }
  EXPECT_TRUE(sandbox_->Requests().empty()) << "validation never calls the registrar";
}

TEST_F(RegistrarObjects, RecordsAreImportedByNameAndType) {
  // Made by hand before Terraform came along; the import names them by what they are.
  auto make = [&](json params) {
    params["domain"] = "example.com";
    json reply = RegistrarCall("nameserver.createRecord", params);
    EXPECT_EQ(reply["code"], 1000) << reply;
    return std::to_string(reply["resData"]["id"].get<int64_t>());
  };
  std::string www1 = make({{"name", "www"}, {"type", "A"}, {"content", "192.0.2.1"}});
  std::string www2 = make({{"name", "www"}, {"type", "A"}, {"content", "192.0.2.2"}});
  std::string mx = make({{"type", "MX"}, {"content", "mail.example.com"}, {"prio", 10}});
  std::string v6 = make({{"name", "v6"}, {"type", "AAAA"}, {"content", "2001:db8::1"}});

  struct Case {
    std::string import_id;
    std::string record_id;
    json config;  // what the user then writes
  } cases[] = {
      {"example.com::MX",
       mx,
       {{"domain", "example.com"}, {"type", "MX"}, {"content", "mail.example.com"}, {"prio", 10}}},
      {"example.com:v6:AAAA:2001:db8::1",
       v6,
       {{"domain", "example.com"}, {"name", "v6"}, {"type", "AAAA"}, {"content", "2001:db8::1"}}},
      {"example.com:WWW:A:192.0.2.2",
       www2,
       {{"domain", "example.com"}, {"name", "WWW"}, {"type", "A"}, {"content", "192.0.2.2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.import_id);
    auto imported = host_->ImportResource(kRecord, c.import_id);
    ASSERT_THAT(imported.diags, IsEmpty()) << tfhost::ToString(imported.diags);
    EXPECT_EQ(Str(imported.state, "id"), "example.com:" + c.record_id);
    for (const char* attr : {"domain", "name", "type", "content"}) {
      EXPECT_EQ(Str(imported.state, attr), c.config.value(attr, "")) << attr;
    }
    auto planned = host_->PlanOnly(kRecord, imported.state, Config(kRecord, c.config));
    EXPECT_EQ(planned.action, Action::NoOp) << tfhost::ToString(planned.diags);
  }

  // Two records of one name and type: the error names both and an ID for each.
  auto ambiguous = host_->ImportResource(kRecord, "example.com:www:A");
  ASSERT_EQ(ambiguous.diags.size(), 1u) << tfhost::ToString(ambiguous.diags);
  EXPECT_TRUE(ambiguous.diags[0].error);
  EXPECT_THAT(ambiguous.diags[0].summary,
              StartsWith("Import ID \"example.com:www:A\" names 2 records in the zone of "
                         "example.com; import one of them by an ID that names it alone:\n"));
  const std::pair<std::string, std::string> candidates[] = {{www1, "192.0.2.1"},
                                                            {www2, "192.0.2.2"}};
  for (const auto& [id, content] : candidates) {
    EXPECT_THAT(ambiguous.diags[0].summary,
                HasSubstr("import ID example.com:" + id + " or example.com:www:A:" + content));
  }
  EXPECT_TRUE(ambiguous.state.IsNull());

  auto unknown = host_->ImportResource(kRecord, "example.com:ftp:CNAME");
  ASSERT_EQ(unknown.diags.size(), 1u) << tfhost::ToString(unknown.diags);
  EXPECT_EQ(unknown.diags[0].summary,
            "Import ID \"example.com:ftp:CNAME\" names no record in the zone of example.com: "
            "there is no record named \"ftp\" of type CNAME.");

  // A listing that fails is the import's error, with the registrar's answer.
  sandbox_->SetFault("nameserver.info", Fault::ResultCode(2400));
  RestartProvider();  // no listing left from the imports above
  auto refused = host_->ImportResource(kRecord, "example.com:v6:AAAA");
  ASSERT_EQ(refused.diags.size(), 1u) << tfhost::ToString(refused.diags);
  EXPECT_THAT(refused.diags[0].summary,
              StartsWith("Could not get nameserver info: API response not status code 1000. Got "
                         "response: {"));
  EXPECT_THAT(refused.diags[0].summary, HasSubstr("2400"));
  sandbox_->ClearFaults();
}

// A registrar that lists every record name fully qualified in lower case, and host names
// in contents with a final dot.
class QualifyingRegistrar : public RegistrarObjects {
 protected:
  tools::sandbox::SandboxOptions SandboxSettings() const override {
    tools::sandbox::SandboxOptions options;
    options.registrar.fqdn_names = true;
    return options;
  }
};

TEST_F(QualifyingRegistrar, RecordsPlanNoChangeWhateverSpellingTheListingUses) {
  struct Case {
    json config;
    const char* listed_name;
    const char* listed_content;
  } cases[] = {
      {{{"name", "www"}, {"type", "A"}, {"content", "192.0.2.1"}}, "www.example.com", "192.0.2.1"},
      {{{"type", "MX"}, {"content", "mail.example.com"}, {"prio", 10}},
       "example.com",
       "mail.example.com."},
      {{{"name", "FTP"}, {"type", "CNAME"}, {"content", "files.example.org"}},
       "ftp.example.com",
       "files.example.org."},
      {{{"name", "_sip._tcp"}, {"type", "SRV"}, {"content", "0 5060 sip.example.com"}},
       "_sip._tcp.example.com",
       "0 5060 sip.example.com."},
      {{{"name", "sub"}, {"type", "NS"}, {"content", "ns1.example.net."}},
       "sub.example.com",
       "ns1.example.net."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.dump());
    json config_json = c.config;
    config_json["domain"] = "example.com";
    Value config = Config(kRecord, config_json);
    auto created = host_->ApplyConfig(kRecord, Null(kRecord), config);
    ASSERT_THAT(created.diags, IsEmpty()) << tfhost::ToString(created.diags);
    std::string record_id = RecordId(created.state);
    for (const char* attr : {"name", "content"}) {
      EXPECT_EQ(Str(created.state, attr), config_json.value(attr, "")) << attr;
    }

    // The registrar does spell it otherwise.
    json listing = RegistrarCall("nameserver.info", {{"domain", "example.com"}});
    json listed;
    for (const auto& entry : listing["resData"]["record"]) {
      if (std::to_string(entry["id"].get<int64_t>()) == record_id) listed = entry;
    }
    EXPECT_EQ(listed["name"], c.listed_name);
    EXPECT_EQ(listed["content"], c.listed_content);

    RestartProvider();  // a new run lists the zone anew
    auto refreshed = host_->Refresh(kRecord, created.state);
    EXPECT_THAT(refreshed.diags, IsEmpty()) << tfhost::ToString(refreshed.diags);
    EXPECT_EQ(refreshed.state, created.state);
    auto replanned = host_->PlanOnly(kRecord, created.state, config);
    EXPECT_THAT(replanned.diags, IsEmpty()) << tfhost::ToString(replanned.diags);
    EXPECT_EQ(replanned.action, Action::NoOp);
  }
}

TEST_F(QualifyingRegistrar, RealChangesStillReachTheState) {
  json config_json = {
      {"domain", "example.com"}, {"name", "ftp"}, {"type", "CNAME"}, {"content", "files"}};
  Value config = Config(kRecord, config_json);
  auto created = host_->ApplyConfig(kRecord, Null(kRecord), config);
  ASSERT_THAT(created.diags, IsEmpty()) << tfhost::ToString(created.diags);

  // Imported by name, type and content, the record keeps the import ID's spelling of them.
  auto imported = host_->ImportResource(kRecord, "example.com:ftp:CNAME:files");
  ASSERT_THAT(imported.diags, IsEmpty()) << tfhost::ToString(imported.diags);
  EXPECT_EQ(imported.state, created.state) << imported.state.DebugString() << "\n"
                                           << created.state.DebugString();

  // Imported by number, it has no spelling of its own: the registrar's is taken, and a
  // configuration that spells it the same way plans nothing.
  auto by_number = host_->ImportResource(kRecord, Str(created.state, "id"));
  ASSERT_THAT(by_number.diags, IsEmpty()) << tfhost::ToString(by_number.diags);
  EXPECT_EQ(Str(by_number.state, "name"), "ftp.example.com");
  EXPECT_EQ(Str(by_number.state, "content"), "files.");
  json as_listed = config_json;
  as_listed.update({{"name", "ftp.example.com"}, {"content", "files."}});
  auto planned = host_->PlanOnly(kRecord, by_number.state, Config(kRecord, as_listed));
  EXPECT_EQ(planned.action, Action::NoOp) << tfhost::ToString(planned.diags);

  json changed =
      RegistrarCall("nameserver.updateRecord",
                    {{"id", RecordId(created.state)}, {"name", "www"}, {"content", "web"}});
  ASSERT_EQ(changed["code"], 1000) << changed;
  RestartProvider();
  auto refreshed = host_->Refresh(kRecord, created.state);
  EXPECT_THAT(refreshed.diags, IsEmpty()) << tfhost::ToString(refreshed.diags);
  EXPECT_EQ(Str(refreshed.state, "name"), "www.example.com");
  EXPECT_EQ(Str(refreshed.state, "content"), "web.");
  auto replanned = host_->PlanOnly(kRecord, created.state, config);
  EXPECT_EQ(replanned.action, Action::Update) << tfhost::ToString(replanned.diags);
}

// ---------------------------------------------------------------- DNSSEC keys

json KeyConfig(const char* public_key) {
  return {{"domain", "example.com"}, {"public_key", public_key}, {"algorithm", 13}};
}

TEST_F(RegistrarObjects, KeyIsAddedReadReplacedImportedAndDeleted) {
  Value config = Config(kKey, KeyConfig(kKey1));
  auto created = host_->ApplyConfig(kKey, Null(kKey), config);
  ASSERT_FALSE(tfhost::HasError(created.diags)) << tfhost::ToString(created.diags);
  ASSERT_EQ(created.action, Action::Create);
  EXPECT_EQ(LastParams("dnssec.adddnskey"),
            json({{"domainName", "example.com"},
                  {"dnskey", std::string("example.com. IN DNSKEY 257 3 13 ") + kKey1},
                  {"calculateDigest", true}}));

  json keys = Snapshot()["dnskeys"];
  ASSERT_EQ(keys.size(), 1u);
  json stored = keys.begin().value();
  const Value& s = created.state;
  EXPECT_EQ(Str(s, "id"), stored["id"]);
  EXPECT_EQ(Str(s, "digest"), stored["digest"]);
  EXPECT_TRUE(std::regex_match(Str(s, "digest"), std::regex("[0-9A-F]{64}")));
  EXPECT_EQ(Int(s, "digest_type"), 2);
  EXPECT_EQ(Int(s, "flag"), 257);
  EXPECT_EQ(std::to_string(Int(s, "key_tag")), stored["keyTag"]);
  EXPECT_EQ(Str(s, "status"), "ACTIVE");
  EXPECT_EQ(LastParams("dnssec.listkeys"),
            json({{"domainName", "example.com"}, {"digest", stored["digest"]}, {"active", 1}}));

  auto replanned = host_->PlanOnly(kKey, created.state, config);
  EXPECT_THAT(replanned.diags, IsEmpty()) << tfhost::ToString(replanned.diags);
  EXPECT_EQ(replanned.action, Action::NoOp);

  // A new key replaces the old one: deleted first, then added.
  Value config2 = Config(kKey, KeyConfig(kKey2));
  auto replaced = host_->ApplyConfig(kKey, created.state, config2);
  ASSERT_FALSE(tfhost::HasError(replaced.diags)) << tfhost::ToString(replaced.diags);
  EXPECT_EQ(replaced.action, Action::Replace);
  EXPECT_EQ(LastParams("dnssec.deletednskey"), json({{"key", Str(s, "id")}}));
  EXPECT_NE(Str(replaced.state, "id"), Str(s, "id"));
  EXPECT_NE(Str(replaced.state, "digest"), Str(s, "digest"));
  keys = Snapshot()["dnskeys"];
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.begin().value()["publicKey"], kKey2);

  auto imported = host_->ImportResource(kKey, "example.com/" + Str(replaced.state, "digest"));
  ASSERT_FALSE(tfhost::HasError(imported.diags)) << tfhost::ToString(imported.diags);
  EXPECT_EQ(imported.state, replaced.state);
  auto after_import = host_->PlanOnly(kKey, imported.state, config2);
  EXPECT_EQ(after_import.action, Action::NoOp) << tfhost::ToString(after_import.diags);

  auto destroyed = host_->Destroy(kKey, replaced.state);
  ASSERT_FALSE(tfhost::HasError(destroyed.diags)) << tfhost::ToString(destroyed.diags);
  EXPECT_TRUE(destroyed.state.IsNull());
  EXPECT_TRUE(Snapshot()["dnskeys"].empty());
}

TEST_F(RegistrarObjects, VanishedKeyIsPlannedForRecreation) {
  Value config = Config(kKey, KeyConfig(kKey1));
  auto created = host_->ApplyConfig(kKey, Null(kKey), config);
  ASSERT_FALSE(tfhost::HasError(created.diags)) << tfhost::ToString(created.diags);
  json removed = RegistrarCall("dnssec.deletednskey", {{"key", Str(created.state, "id")}});
  ASSERT_EQ(removed["code"], 1000) << removed;

  auto refreshed = host_->Refresh(kKey, created.state);
  EXPECT_TRUE(refreshed.state.IsNull());
  ASSERT_EQ(refreshed.diags.size(), 1u) << tfhost::ToString(refreshed.diags);
  EXPECT_FALSE(refreshed.diags[0].error);
  EXPECT_EQ(refreshed.diags[0].summary, "DNSSEC key not found");

  auto planned = host_->PlanOnly(kKey, created.state, config);
  EXPECT_FALSE(tfhost::HasError(planned.diags)) << tfhost::ToString(planned.diags);
  EXPECT_EQ(planned.action, Action::Create);

  // An import of a key that is not there finds nothing to import.
  auto imported = host_->ImportResource(kKey, "example.com/" + Str(created.state, "digest"));
  ASSERT_TRUE(tfhost::HasError(imported.diags));
  EXPECT_EQ(imported.diags.back().summary, "Cannot import non-existent remote object");
}

TEST_F(RegistrarObjects, KeyFailuresReachTheHostWithTheirTexts) {
  Value config = Config(kKey, KeyConfig(kKey1));
  auto created = host_->ApplyConfig(kKey, Null(kKey), config);
  ASSERT_FALSE(tfhost::HasError(created.diags)) << tfhost::ToString(created.diags);
  auto listing = [&](json key_changes) {
    json key = Snapshot()["dnskeys"].begin().value();
    key.update(key_changes);
    return json({{"code", 1000}, {"resData", {key}}}).dump();
  };
  enum Op { kCreate, kRefresh, kDestroy };

  struct Case {
    const char* what;
    const char* method;
    Fault fault;
    Op op;
    std::vector<std::pair<std::string, std::string>> diags;  // summary, detail prefix
  } cases[] = {
      {"add refused",
       "dnssec.adddnskey",
       Fault::ResultCode(2302),
       kCreate,
       {{"Could not add DNSKEY", "API response not status code 1000 or 1001. Got response: {"}}},
      {"add answered with a page",
       "dnssec.adddnskey",
       Fault::HtmlPage(500),
       kCreate,
       {{"Could not add DNSKEY", "could not unmarshal rpc response to json: "}}},
      {"DS of three fields",
       "dnssec.adddnskey",
       Fault::Body(R"({"code":1000,"resData":{"ds":"2371 13 2"}})"),
       kCreate,
       {{"Could not parse returned DS",
         "API response not in expected format. Got response: 2371 13 2"}}},
      {"DS with two spaces",
       "dnssec.adddnskey",
       Fault::Body(R"({"code":1000,"resData":{"ds":"2371 13  2 AB"}})"),
       kCreate,
       {{"Could not parse returned DS",
         "API response not in expected format. Got response: 2371 13  2 AB"}}},
      {"DS that is no text",
       "dnssec.adddnskey",
       Fault::Body(R"({"code":1000,"resData":{"ds":17}})"),
       kCreate,
       {{"Could not add DNSKEY",
         "API response not in expected format (\"ds\" is not a text). Got response: {"}}},
      {"listing answered with 1001",
       "dnssec.listkeys",
       Fault::ResultCode(1001),
       kRefresh,
       {{"Could not get DNSSEC keys", "API response not status code 1000. Got response: {"}}},
      {"listing that is an object",
       "dnssec.listkeys",
       Fault::Body(R"({"code":1000,"resData":{}})"),
       kRefresh,
       {{"Could not get DNSSEC keys",
         "API response not in expected format (\"resData\" is not a list). Got response: {"}}},
      {"listed key without status",
       "dnssec.listkeys",
       Fault::Body(listing({{"status", nullptr}})),
       kRefresh,
       {{"Could not get DNSSEC keys",
         "API response not in expected format (member \"status\" of key 0 is not a text)"}}},
      {"flag and key tag that do not parse",
       "dnssec.listkeys",
       Fault::Body(listing({{"flagId", "KSK"}, {"keyTag", "99999999999999999999"}})),
       kRefresh,
       {{"flag: failed to parse int from string", "parsing \"KSK\": invalid syntax"},
        {"key_tag: failed to parse int from string",
         "parsing \"99999999999999999999\": value out of range"}}},
      {"delete refused",
       "dnssec.deletednskey",
       Fault::ResultCode(2303),
       kDestroy,
       {{"Could not delete DNSKEY", "API response not status code 1000 pr 1001. Got response: {"}}},
      {"delete answered with a page",
       "dnssec.deletednskey",
       Fault::HtmlPage(502),
       kDestroy,
       {{"Could not delete DNSKEY", "could not unmarshal rpc response to json: "}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sandbox_->ClearFaults();
    sandbox_->SetFault(c.method, c.fault);
    auto outcome = c.op == kCreate    ? host_->ApplyConfig(kKey, Null(kKey), config)
                   : c.op == kRefresh ? host_->Refresh(kKey, created.state)
                                      : host_->Destroy(kKey, created.state);
    ASSERT_EQ(outcome.diags.size(), c.diags.size()) << tfhost::ToString(outcome.diags);
    for (size_t i = 0; i < c.diags.size(); ++i) {
      EXPECT_TRUE(outcome.diags[i].error);
      EXPECT_EQ(outcome.diags[i].summary, c.diags[i].first);
      EXPECT_THAT(outcome.diags[i].detail, StartsWith(c.diags[i].second));
      EXPECT_TRUE(outcome.diags[i].path.empty());
    }
    EXPECT_EQ(outcome.state, c.op == kCreate ? Null(kKey) : created.state);
  }
  sandbox_->ClearFaults();

  // A delete answered with 1001 has succeeded.
  sandbox_->SetFault("dnssec.deletednskey", Fault::ResultCode(1001));
  auto destroyed = host_->Destroy(kKey, created.state);
  EXPECT_THAT(destroyed.diags, IsEmpty()) << tfhost::ToString(destroyed.diags);
  EXPECT_TRUE(destroyed.state.IsNull());
}

}  // namespace
