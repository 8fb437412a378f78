/*
 * Tests the domain resource. It covers create and update parameters built through ResourceValues,
 * read and delete parameters, and CheckDomainInfo's validation of a reply's resData. It also
 * covers how SetDomainAttributes writes a reply into read data, the import callback, and the
 * update callback's refusal of a rename. Expected parameters are compared as the text Sent dumps,
 * with keys sorted.
 */
#include "zarvo/internal/resource/domain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain_test_support.h"
#include "zarvo/internal/api/response.h"

namespace zarvo::internal::resource {
namespace {

using nlohmann::json;
using test_support::Sent;
using tfplugin::Value;

// Wraps the four contact IDs in a one-element list holding one object, the shape of the contacts
// block in configuration.
json Contacts(int registrant, int admin, int tech, int billing) {
  return json::array(
      {{{"registrant", registrant}, {"admin", admin}, {"tech", tech}, {"billing", billing}}});
}

// The period is text, and the create parameters send it as text: "period":"1".
json MinimalConfig() {
  return {{"name", "example.com"}, {"period", "1"}, {"contacts", Contacts(11, 12, 13, 14)}};
}

// Lists ns2 before ns1, yet the create parameters send them as ns1, ns2.
json FullConfig() {
  return {{"name", "example.com"},
          {"nameservers", {"ns2.example.net", "ns1.example.net"}},
          {"period", "2"},
          {"renewal_mode", "AUTOEXPIRE"},
          {"transfer_lock", false},
          {"contacts", Contacts(21, 22, 23, 24)},
          {"extra_data", {{"x-de-accept-trustee", "1"}}}};
}

struct DomainTest : ::testing::Test {
  test_support::ResourceValues values{DomainResource()};
};

// Unset attributes go out as defaults: renewalMode AUTORENEW and transferLock true.
TEST_F(DomainTest, CreateParameters) {
  json with_empty_extra = MinimalConfig();
  with_empty_extra["extra_data"] = json::object();
  json with_empty_ns = MinimalConfig();
  with_empty_ns["nameservers"] = json::array();
  // Three cases share this text: absent nameservers and an empty nameserver set both send "ns":[],
  // and an empty extra data map sends no extData at all.
  const std::string kMinimal =
      R"({"admin":12,"billing":14,"domain":"example.com","ns":[],"period":"1",)"
      R"("registrant":11,"renewalMode":"AUTORENEW","tech":13,"transferLock":true})";
  struct Case {
    const char* what;
    json config;
    std::string want;
  } cases[] = {
      {"defaults, no nameservers, no extra data", MinimalConfig(), kMinimal},
      {"an empty extra data map is not sent", with_empty_extra, kMinimal},
      {"an empty nameserver set goes out as an empty list", with_empty_ns, kMinimal},
      {"everything configured", FullConfig(),
       R"({"admin":22,"billing":24,"domain":"example.com",)"
       R"("extData":{"x-de-accept-trustee":"1"},"ns":["ns1.example.net","ns2.example.net"],)"
       R"("period":"2","registrant":21,"renewalMode":"AUTOEXPIRE","tech":23,"transferLock":false})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sent(domainCreateParams(values.ForCreate(c.config))), c.want) << c.what;
  }
}

// The domain name is always sent, plus only what differs from the prior state. Erasing
// transfer_lock returns it to its default true, which differs from the prior false, so it is sent.
// Changing one contact sends all four. Removing or emptying nameservers or extra data sends an
// empty list or object.
TEST_F(DomainTest, UpdateSendsTheDomainAndWhatChanged) {
  Value prior = values.StateAfterCreate(FullConfig(), "example.com");
  auto changed = [](auto edit) {
    json config = FullConfig();
    edit(config);
    return config;
  };
  struct Case {
    const char* what;
    json config;
    std::string want;
  } cases[] = {
      {"nothing changed", FullConfig(), R"({"domain":"example.com"})"},
      {"transfer lock only", changed([](json& c) { c["transfer_lock"] = true; }),
       R"({"domain":"example.com","transferLock":true})"},
      {"transfer lock back to its default", changed([](json& c) { c.erase("transfer_lock"); }),
       R"({"domain":"example.com","transferLock":true})"},
      {"one contact: all four go out",
       changed([](json& c) { c["contacts"] = Contacts(21, 99, 23, 24); }),
       R"({"admin":99,"billing":24,"domain":"example.com","registrant":21,"tech":23})"},
      {"nameservers removed", changed([](json& c) { c.erase("nameservers"); }),
       R"({"domain":"example.com","ns":[]})"},
      {"nameservers replaced", changed([](json& c) { c["nameservers"] = {"ns3.example.net"}; }),
       R"({"domain":"example.com","ns":["ns3.example.net"]})"},
      {"extra data removed", changed([](json& c) { c.erase("extra_data"); }),
       R"({"domain":"example.com","extData":{}})"},
      {"extra data emptied", changed([](json& c) { c["extra_data"] = json::object(); }),
       R"({"domain":"example.com","extData":{}})"},
      {"period and renewal mode", changed([](json& c) {
         // Two members changed in one configuration both appear in the same update.
         c["period"] = "5";
         c["renewal_mode"] = "AUTODELETE";
       }),
       R"({"domain":"example.com","period":"5","renewalMode":"AUTODELETE"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sent(domainUpdateParams(values.ForUpdate(prior, c.config))), c.want) << c.what;
  }
}

// Read takes the name directly and adds "wide":2, while delete reads the name from the resource
// data built from the state.
TEST_F(DomainTest, ReadAndDeleteParameters) {
  EXPECT_EQ(Sent(domainReadParams("example.com")), R"({"domain":"example.com","wide":2})");
  Value state = values.StateAfterCreate(FullConfig(), "example.com");
  EXPECT_EQ(Sent(domainDeleteParams(values.ForRead(state))), R"({"domain":"example.com"})");
}

// CheckDomainInfo returns nullopt when valid and a message otherwise. The "domain" member is not
// required. resData must be an object, so null and a list are rejected. Each of the four contacts
// must be present and a JSON number, so the text "4" and null both fail.
TEST(CheckDomainInfoTest, NeedsAnObjectWithNumericContacts) {
  json complete = {
      {"domain", "example.com"}, {"registrant", 1}, {"admin", 2}, {"tech", 3}, {"billing", 4}};
  // `without` and `with` copy `complete` with one member removed or replaced, so each case breaks
  // exactly one rule.
  auto without = [&](const char* member) {
    json r = complete;
    r.erase(member);
    return r;
  };
  auto with = [&](const char* member, json value) {
    json r = complete;
    r[member] = std::move(value);
    return r;
  };
  struct Case {
    const char* what;
    json res_data;
    std::optional<std::string> want;
  } cases[] = {
      {"complete", complete, std::nullopt},
      {"only the contacts", without("domain"), std::nullopt},
      {"resData absent", nullptr, "API response has no \"resData\" object"},
      {"resData a list", json::array({complete}), "API response has no \"resData\" object"},
      {"admin absent", without("admin"), "API response lacks the domain's \"admin\""},
      {"billing a text", with("billing", "4"),
       "API response has a domain \"billing\" that is not a number"},
      {"tech null", with("tech", nullptr),
       "API response has a domain \"tech\" that is not a number"},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckDomainInfo(c.res_data), c.want) << c.what;
}

// What the registrar reports replaces the state, the contact IDs truncated toward zero.
TEST_F(DomainTest, ReadWritesTheRegistrarsValues) {
  // Only the registrant varies between cases; the other contacts stay 2, 3 and 4. For example,
  // 12345.9 is expected as 12345 and -0.4 as 0.
  Value state = values.StateAfterCreate(FullConfig(), "example.com");
  struct Case {
    const char* what;
    json registrant;
    int64_t want;
  } cases[] = {
      {"integer", 12345, 12345},    {"whole double", 12345.0, 12345},
      {"fraction", 12345.9, 12345}, {"negative fraction", -1.5, -1},
      {"small negative", -0.4, 0},
  };
  for (const auto& c : cases) {
    // Through Response, which turns every number into a double as the client does.
    api::Response reply(json{{"resData",
                              {{"domain", "example.com"},
                               {"ns", {"a.example.net", "b.example.net"}},
                               {"period", "3"},
                               {"renewalMode", "AUTODELETE"},
                               {"transferLock", true},
                               {"registrant", c.registrant},
                               {"admin", 2},
                               {"tech", 3},
                               {"billing", 4},
                               {"extData", {{"k", "v"}}}}}});
    // Fresh read data from the same state for every case keeps cases from seeing each other's
    // writes.
    tfplugin::ResourceData d = values.ForRead(state);
    SetDomainAttributes(d, reply["resData"]);
    Value got = d.State(true);
    // The reply's values under configuration names. Nameservers appear here as b, a while the
    // reply lists a, b, and the test expects equal states regardless of that order.
    json want_config = {{"name", "example.com"},
                        {"nameservers", {"b.example.net", "a.example.net"}},
                        {"period", "3"},
                        {"renewal_mode", "AUTODELETE"},
                        {"transfer_lock", true},
                        {"contacts", Contacts(static_cast<int>(c.want), 2, 3, 4)},
                        {"extra_data", {{"k", "v"}}}};
    // The contacts set compares equal to one built from configuration, element for element.
    EXPECT_EQ(got, values.StateAfterCreate(want_config, "example.com")) << c.what;
  }
}

// FullConfig's state has nameservers, extra data and a renewal mode, and the reply omits all
// three. The reply also carries a number for period and a text for transferLock.
TEST_F(DomainTest, ReadClearsAbsentMembersAndSkipsUnfitOnes) {
  Value state = values.StateAfterCreate(FullConfig(), "example.com");
  tfplugin::ResourceData d = values.ForRead(state);
  SetDomainAttributes(d, json{{"domain", "example.com"},
                              {"period", 2},  // a number where a text belongs
                              {"transferLock", "yes"},
                              {"registrant", 21},
                              {"admin", 22},
                              {"tech", 23},
                              {"billing", 24}});
  Value got = d.State(true);
  EXPECT_EQ(got.Attr("nameservers")->Length(), 0u) << "absent \"ns\" clears the set";
  EXPECT_EQ(got.Attr("extra_data")->Length(), 0u) << "absent \"extData\" clears the map";
  EXPECT_TRUE(got.Attr("renewal_mode")->IsNull()) << "absent \"renewalMode\" clears it";
  // FullConfig's "2" stays; the reply's number 2 is not turned into text.
  EXPECT_EQ(*got.Attr("period"), Value::String("2")) << "an unfit value leaves the state";
  // This is FullConfig's false, not derived from "yes".
  EXPECT_EQ(*got.Attr("transfer_lock"), Value::Bool(false));
  // The reply's contacts 21 to 24 are FullConfig's own, so the contacts compare equal to the prior
  // state's.
  EXPECT_EQ(*got.Attr("contacts"), *state.Attr("contacts"));
}

// Import copies the import ID into "name" and returns exactly one resource data whose ID is
// unchanged.
TEST_F(DomainTest, ImportWritesTheNameAndKeepsTheId) {
  tfplugin::ResourceData d = tfplugin::ResourceData::ForImport(&values.schema(), "example.org");
  // The empty meta `{}` holds no client.
  auto imported = resourceDomainImport(tfplugin::Context::Background(), d, {});
  ASSERT_TRUE(imported.has_value());
  ASSERT_EQ(imported->size(), 1u);
  EXPECT_EQ((*imported)[0].Id(), "example.org");
  EXPECT_EQ((*imported)[0].GetString("name"), "example.org");
}

// A changed name yields one diagnostic with only a summary: no detail and no attribute path.
TEST_F(DomainTest, NameChangeIsRefusedBeforeAnyCall) {
  Value prior = values.StateAfterCreate(FullConfig(), "example.com");
  json renamed = FullConfig();
  renamed["name"] = "example.org";
  tfplugin::ResourceData d = values.ForUpdate(prior, renamed);
  // Without a client any call would fail as "not configured"; the refusal comes first.
  tfplugin::Diagnostics diags = resourceDomainUpdate(tfplugin::Context::Background(), d, {});
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "domain 'name' cannot be updated");
  EXPECT_EQ(diags[0].detail, "");
  EXPECT_TRUE(diags[0].path.empty());
}

}  // namespace
}  // namespace zarvo::internal::resource
