// Data sources end to end: objects made at the registrar outside Terraform, looked up
// through the real provider executable as `terraform plan` looks them up (validate, then
// read), each answer held to the host's checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "registrar_objects.h"

namespace {

using namespace e2e;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using tools::sandbox::Fault;

constexpr char kDomain[] = "zarvo_domain";
constexpr char kContact[] = "zarvo_domain_contact";
constexpr char kRecords[] = "zarvo_nameserver_records";
constexpr char kKeys[] = "zarvo_dnssec_keys";

class DataSources : public RegistrarObjects {
 protected:
  Value DataConfig(const char* type, const json& j) {
    auto v = host_->DataSourceConfigValue(type, j);
    EXPECT_TRUE(v.has_value()) << (v ? "" : v.error());
    return v ? *v : Value();
  }

  // Looks `type` up as `terraform plan` does; the state, or an empty value after an error.
  Host::StateResult LookUp(const char* type, const json& config) {
    return host_->LookUp(type, DataConfig(type, config));
  }

  int64_t MakeContact(const std::string& name) {
    json reply = RegistrarCall("contact.create", {{"type", "PERSON"},
                                                  {"name", name},
                                                  {"street", "Main Street 1"},
                                                  {"city", "Springfield"},
                                                  {"pc", "12345"},
                                                  {"cc", "DE"},
                                                  {"voice", "+49.1234567"},
                                                  {"email", "someone@example.com"},
                                                  {"remarks", "made by hand"}});
    EXPECT_EQ(reply["code"], 1000) << reply.dump();
    return reply["resData"]["id"].get<int64_t>();
  }

  std::string MakeRecord(const json& params) {
    json reply = RegistrarCall("nameserver.createRecord", params);
    EXPECT_EQ(reply["code"], 1000) << reply.dump();
    return std::to_string(reply["resData"]["id"].get<int64_t>());
  }
};

// The values of attribute `k` of every element of list `list` of `state`.
std::vector<std::string> Column(const Value& state, const char* list, const char* k) {
  std::vector<std::string> out;
  Value elements = *state.Attr(list);
  for (const auto& element : elements.Elements()) out.push_back(Str(element, k));
  return out;
}

TEST_F(DataSources, DomainAndContactAreLookedUpWithOneCallEach) {
  int64_t contact = MakeContact("Jane Doe");
  json created = RegistrarCall("domain.create", {{"domain", "example.com"},
                                                 {"period", "1Y"},
                                                 {"ns", {"ns1.example.net", "ns2.example.net"}},
                                                 {"registrant", contact},
                                                 {"admin", contact},
                                                 {"tech", contact},
                                                 {"billing", contact},
                                                 {"renewalMode", "AUTOEXPIRE"}});
  ASSERT_EQ(created["code"], 1000) << created.dump();
  sandbox_->ClearRequests();

  auto domain = LookUp(kDomain, {{"name", "example.com"}});
  ASSERT_THAT(domain.diags, IsEmpty()) << tfhost::ToString(domain.diags);
  EXPECT_EQ(Str(domain.state, "id"), "example.com");
  EXPECT_EQ(Str(domain.state, "period"), "1Y");
  EXPECT_EQ(Str(domain.state, "renewal_mode"), "AUTOEXPIRE");
  EXPECT_TRUE(Bool(domain.state, "transfer_lock"));
  EXPECT_EQ(domain.state.Attr("nameservers")->Length(), 2u);
  auto contacts = domain.state.Attr("contacts")->Elements();
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(Int(contacts[0], "registrant"), contact);
  EXPECT_EQ(Int(contacts[0], "billing"), contact);
  EXPECT_EQ(sandbox_->RequestsFor("domain.info").size(), 1u);

  auto handle = LookUp(kContact, {{"id", std::to_string(contact)}});
  ASSERT_THAT(handle.diags, IsEmpty()) << tfhost::ToString(handle.diags);
  EXPECT_EQ(Str(handle.state, "id"), std::to_string(contact));
  EXPECT_EQ(Str(handle.state, "name"), "Jane Doe");
  EXPECT_EQ(Str(handle.state, "type"), "PERSON");
  EXPECT_EQ(Str(handle.state, "country_code"), "DE");
  EXPECT_EQ(Str(handle.state, "remarks"), "made by hand");
  EXPECT_FALSE(Bool(handle.state, "whois_protection"));
  EXPECT_TRUE(handle.state.Attr("fax")->IsNull()) << "nothing listed, nothing made up";
  EXPECT_EQ(sandbox_->RequestsFor("contact.info").size(), 1u);
}

TEST_F(DataSources, RecordsAreListedAndFilteredByNameAndType) {
  std::string apex =
      MakeRecord({{"domain", "example.com"}, {"type", "A"}, {"content", "192.0.2.1"}});
  std::string www = MakeRecord({{"domain", "example.com"},
                                {"type", "A"},
                                {"name", "www"},
                                {"content", "192.0.2.2"},
                                {"ttl", 600}});
  std::string www6 = MakeRecord(
      {{"domain", "example.com"}, {"type", "AAAA"}, {"name", "www"}, {"content", "2001:db8::1"}});
  std::string mx = MakeRecord(
      {{"domain", "example.com"}, {"type", "MX"}, {"content", "mail.example.com"}, {"prio", 10}});
  std::string go = MakeRecord({{"domain", "example.com"},
                               {"type", "URL"},
                               {"name", "go"},
                               {"content", "https://example.org/"},
                               {"urlRedirectType", "FRAME"},
                               {"urlRedirectTitle", "Example"},
                               {"urlAppend", true}});
  MakeRecord({{"domain", "example.org"}, {"type", "A"}, {"name", "www"}, {"content", "192.0.2.9"}});

  struct Case {
    const char* what;
    json filters;
    std::vector<std::string> ids;
  } cases[] = {
      {"no filter", json::object(), {apex, www, www6, mx, go}},
      {"name", {{"name", "www"}}, {www, www6}},
      {"name in another spelling", {{"name", "WWW.Example.com."}}, {www, www6}},
      {"apex by @", {{"name", "@"}}, {apex, mx}},
      {"apex by the domain", {{"name", "example.com"}}, {apex, mx}},
      {"type", {{"type", "A"}}, {apex, www}},
      {"name and type", {{"name", "www"}, {"type", "AAAA"}}, {www6}},
      {"nothing matches", {{"name", "ftp"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json config = c.filters;
    config["domain"] = "example.com";
    auto r = LookUp(kRecords, config);
    ASSERT_THAT(r.diags, IsEmpty()) << tfhost::ToString(r.diags);
    EXPECT_EQ(Column(r.state, "records", "id"), c.ids);
    EXPECT_EQ(Str(r.state, "id"), "example.com");
  }

  auto all = LookUp(kRecords, {{"domain", "example.com"}});
  auto records = all.state.Attr("records")->Elements();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(Str(records[1], "name"), "www");
  EXPECT_EQ(Str(records[1], "content"), "192.0.2.2");
  EXPECT_EQ(Int(records[1], "ttl"), 600);
  EXPECT_EQ(Int(records[3], "prio"), 10);
  EXPECT_EQ(Str(records[4], "url_redirect_type"), "FRAME");
  EXPECT_EQ(Str(records[4], "url_redirect_title"), "Example");
  EXPECT_TRUE(Bool(records[4], "url_append"));
  EXPECT_TRUE(records[0].Attr("url_redirect_type")->IsNull());
}

TEST_F(DataSources, ReadsOfOneZoneShareOneListing) {
  MakeRecord({{"domain", "example.com"}, {"type", "A"}, {"name", "www"}, {"content", "192.0.2.2"}});
  sandbox_->ClearRequests();
  for (const char* type : {"A", "AAAA", "MX"}) {
    auto r = LookUp(kRecords, {{"domain", "example.com"}, {"type", type}});
    ASSERT_THAT(r.diags, IsEmpty()) << tfhost::ToString(r.diags);
  }
  EXPECT_EQ(sandbox_->RequestsFor("nameserver.info").size(), 1u);
}

TEST_F(DataSources, KeysAreListedWhateverTheirStatus) {
  constexpr char kKey1[] =
      "oZUBwNU7GdDPeUfLFqac8t/EjD3rNAtslnH0wL3rWs1EZcIvUn37DzoVENg+qBfgtSHWYliE16RYcGDi9lwQZw==";
  constexpr char kKey2[] =
      "8GP/szJmwno8byt/rGzNE4IvMjL4cE7wl/vxHWZpIBLG/8aCU8SU900Ji9pmF++I6nzBPdGToEc/dYBc2YH1Lw==";
  for (const char* key : {kKey1, kKey2}) {
    json reply = RegistrarCall("dnssec.adddnskey",
                               {{"domainName", "example.com"},
                                {"dnskey", std::string("example.com. IN DNSKEY 257 3 13 ") + key}});
    ASSERT_EQ(reply["code"], 1000) << reply.dump();
  }
  sandbox_->ClearRequests();

  auto r = LookUp(kKeys, {{"domain", "example.com"}});
  ASSERT_THAT(r.diags, IsEmpty()) << tfhost::ToString(r.diags);
  EXPECT_THAT(Column(r.state, "keys", "public_key"), ElementsAre(kKey1, kKey2));
  auto keys = r.state.Attr("keys")->Elements();
  EXPECT_EQ(Int(keys[0], "algorithm"), 13);
  EXPECT_EQ(Int(keys[0], "flag"), 257);
  EXPECT_EQ(Int(keys[0], "digest_type"), 2);
  EXPECT_GT(Int(keys[0], "key_tag"), 0);
  EXPECT_EQ(Str(keys[0], "digest").size(), 64u);
  EXPECT_EQ(Str(keys[0], "status"), "ACTIVE");
  EXPECT_EQ(LastParams("dnssec.listkeys"), json({{"domainName", "example.com"}}))
      << "the domain alone, so that keys of every status are listed";

  auto none = LookUp(kKeys, {{"domain", "example.org"}});
  ASSERT_THAT(none.diags, IsEmpty()) << tfhost::ToString(none.diags);
  EXPECT_EQ(none.state.Attr("keys")->Length(), 0u);
}

TEST_F(DataSources, MissingObjectsFailWithOneErrorNamingThem) {
  struct Case {
    const char* type;
    json config;
    const char* summary;
    const char* detail_start;
  } cases[] = {
      {kDomain,
       {{"name", "nowhere.example"}},
       "Domain not found",
       "The registrar has no domain \"nowhere.example\" in this account. Got response: "},
      {kContact,
       {{"id", "424242"}},
       "Contact not found",
       "The registrar has no contact handle \"424242\" in this account. Got response: "},
      {kRecords,
       {{"domain", "nowhere.example"}},
       "Zone not found",
       "The registrar has no zone for domain \"nowhere.example\" in this account. Got response: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto r = LookUp(c.type, c.config);
    ASSERT_EQ(r.diags.size(), 1u) << tfhost::ToString(r.diags);
    EXPECT_TRUE(r.diags[0].error);
    EXPECT_EQ(r.diags[0].summary, c.summary);
    EXPECT_THAT(r.diags[0].detail, StartsWith(c.detail_start));
    EXPECT_THAT(r.diags[0].detail, HasSubstr("2303"));
  }
}

TEST_F(DataSources, RefusedAndMalformedRepliesFailAsResourceReadsDo) {
  MakeRecord({{"domain", "example.com"}, {"type", "A"}, {"name", "www"}, {"content", "192.0.2.2"}});
  struct Case {
    const char* what;
    const char* method;
    Fault fault;
    const char* type;
    json config;
    const char* summary;
    const char* detail_start;
  } cases[] = {
      {"refused domain.info",
       "domain.info",
       Fault::ResultCode(2400),
       kDomain,
       {{"name", "example.com"}},
       "Could not get domain info",
       "API response not status code 1000. Got response: "},
      {"domain.info without contacts",
       "domain.info",
       Fault::Body(R"({"code":1000,"resData":{"domain":"example.com"}})"),
       kDomain,
       {{"name", "example.com"}},
       "Could not get domain info",
       "API response lacks the domain's \"registrant\""},
      {"contact.info without a contact",
       "contact.info",
       Fault::Body(R"({"code":1000,"resData":{}})"),
       kContact,
       {{"id", "7"}},
       "Could not get contact info",
       ""},
      {"record without a type",
       "nameserver.info",
       Fault::Body(R"({"code":1000,"resData":{"record":[{"id":1,"content":"x"}]}})"),
       kRecords,
       {{"domain", "example.com"}},
       "Could not get nameserver info",
       ""},
      {"key with a number that is not one",
       "dnssec.listkeys",
       Fault::Body(R"({"code":1000,"resData":[{"id":"1","ownerName":"example.com","publicKey":"k",)"
                   R"("digest":"D","status":"ACTIVE","algorithmId":"x13","digestTypeId":"2",)"
                   R"("flagId":"257","keyTag":"1"}]})"),
       kKeys,
       {{"domain", "example.com"}},
       "Could not get DNSSEC keys",
       ""},
      {"truncated listing",
       "nameserver.info",
       Fault::Body(R"({"code":1000,"resData":{"rec)"),
       kRecords,
       {{"domain", "example.com"}},
       "Could not get nameserver info",
       "could not unmarshal rpc response to json: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RestartProvider();  // no listing of an earlier case is left to serve this one
    sandbox_->SetFault(c.method, c.fault);
    auto r = LookUp(c.type, c.config);
    sandbox_->ClearFaults();
    ASSERT_EQ(r.diags.size(), 1u) << tfhost::ToString(r.diags);
    EXPECT_EQ(r.diags[0].summary, c.summary);
    EXPECT_THAT(r.diags[0].detail, StartsWith(c.detail_start));
  }
  // The provider serves on.
  auto r = LookUp(kRecords, {{"domain", "example.com"}});
  EXPECT_THAT(r.diags, IsEmpty()) << tfhost::ToString(r.diags);
  EXPECT_EQ(r.state.Attr("records")->Length(), 1u);
}

TEST_F(DataSources, ConfigurationIsValidatedAndUnknownsWaitForApply) {
  auto invalid = LookUp(kContact, {{"id", "twelve"}});
  ASSERT_EQ(invalid.diags.size(), 1u) << tfhost::ToString(invalid.diags);
  EXPECT_EQ(invalid.diags[0].summary, "Invalid contact id");
  EXPECT_EQ(invalid.diags[0].path, "id");
  EXPECT_THAT(sandbox_->RequestsFor("contact.info"), IsEmpty());

  // A name that depends on a resource not yet created: nothing is read, and everything
  // the data source would compute is unknown until apply.
  Value config = DataConfig(kDomain, {{"name", "example.com"}});
  config.SetAttr("name", Value::Unknown(tfplugin::Type::String()));
  auto r = host_->ReadDataSource(kDomain, config);
  EXPECT_THAT(r.diags, IsEmpty()) << tfhost::ToString(r.diags);
  EXPECT_FALSE(r.state.Attr("period")->IsKnown());
  EXPECT_FALSE(r.state.Attr("contacts")->IsKnown());
  EXPECT_THAT(sandbox_->RequestsFor("domain.info"), IsEmpty());
}

}  // namespace
