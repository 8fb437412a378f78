#include "zarvo/internal/resource/nameserver_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tfplugin/server/rules.h"
#include "zarvo/internal/resource/nameserver_record_validators.h"

namespace zarvo::internal::resource {
namespace {

using nlohmann::json;
using tfplugin::Value;

// The parameters as the registrar receives them; dumping keeps integers and doubles apart
// (3600 against 3600.0), which a JSON comparison would not.
std::string Sent(const api::Params& params) {
  json object = json::object();
  for (const auto& [k, v] : params) object[k] = v;
  return object.dump();
}

struct RecordFixture : ::testing::Test {
  tfplugin::Resource resource = NameserverRecordResource();
  tfplugin::Block schema = tfplugin::WithImplicitId(resource.schema);
  tfplugin::Type type = schema.ObjectType();

  Value Obj(Value::Map attrs) const { return Value::ObjectOf(type, std::move(attrs)); }
  // What the framework plans for a new resource with this configuration.
  Value PlanCreate(Value::Map config) const {
    Value c = Obj(std::move(config));
    return tfplugin::server::PlanChange(schema, Value::Null(type), c, c).planned;
  }
};

TEST(NameserverRecordIdTest, ParsesTwoNonEmptyParts) {
  struct Case {
    std::string id;
    bool ok;
    std::string domain, record_id;
  } cases[] = {
      {"example.com:42", true, "example.com", "42"},
      {"a:b", true, "a", "b"},
      {":42", false},
      {"example.com:", false},
      {"example.com:42:7", false},
      {"example.com::42", false},
      {"example.com", false},
      {":", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto got = resourceNameserverRecordParseId(c.id);
    ASSERT_EQ(got.has_value(), c.ok) << c.id;
    if (c.ok) {
      EXPECT_EQ(got->domain, c.domain) << c.id;
      EXPECT_EQ(got->record_id, c.record_id) << c.id;
    } else {
      EXPECT_EQ(got.error(),
                "unexpected format of ID (" + c.id + "), expected attribute1:attribute2");
    }
  }
}

TEST(NameserverRecordIdTest, RecordIdIsTruncatedDecimal) {
  struct Case {
    double id;
    const char* text;
  } cases[] = {
      {42, "42"},
      {42.0, "42"},
      {42.9, "42"},
      {-3.7, "-3"},
      {-0.4, "0"},
      {0, "0"},
      {1e15, "1000000000000000"},
      {4294967296.0, "4294967296"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatRecordId(c.id), c.text) << c.id;
}

// The matcher compares numbers where it can; it must agree with the textual rule, the
// domain, ":" and formatRecordId of the entry's id, for every pair.
TEST(NameserverRecordIdTest, MatcherAgreesWithTheTextualRule) {
  const std::string ids[] = {"example.com:42",
                             "example.com:0",
                             "example.com:1000000000000000",
                             "example.com:999999999999999",
                             "example.com:042",
                             "example.com:-3",
                             "example.com:nan",
                             "example.com:",
                             "example.co:42",
                             "example.com.:42",
                             "other.com:42",
                             "example.com"};
  const double entries[] = {
      42,   42.9, 43,       -42,      0, -0.4, 0.9, -3.7, 1e15, 1e15 + 0.5, 999999999999999.0,
      1e16, NAN,  INFINITY, -INFINITY};
  for (const auto& id : ids) {
    RecordIdMatcher matcher("example.com", id);
    for (double entry : entries) {
      EXPECT_EQ(matcher.Matches(entry), "example.com:" + formatRecordId(entry) == id)
          << id << " against " << entry;
    }
  }
}

using RecordParamsTest = RecordFixture;

TEST_F(RecordParamsTest, CreateSendsOnlyWhatIsSet) {
  struct Case {
    const char* what;
    Value::Map config;
    json sent;
  } cases[] = {
      {"defaults: ttl 3600 goes out, prio 0 does not",
       {{"domain", Value::String("example.com")},
        {"type", Value::String("A")},
        {"content", Value::String("192.0.2.1")}},
       {{"domain", "example.com"}, {"type", "A"}, {"content", "192.0.2.1"}, {"ttl", 3600}}},
      {"ttl 0 and empty or false values are never sent",
       {{"domain", Value::String("example.com")},
        {"type", Value::String("TXT")},
        {"content", Value::String("v=spf1 -all")},
        {"ttl", Value::Int(0)},
        {"name", Value::String("")},
        {"url_append", Value::Bool(false)},
        {"testing", Value::Bool(false)}},
       {{"domain", "example.com"}, {"type", "TXT"}, {"content", "v=spf1 -all"}}},
      {"priority of a mail exchanger",
       {{"domain", Value::String("example.com")},
        {"type", Value::String("MX")},
        {"content", Value::String("mail.example.com")},
        {"prio", Value::Int(10)},
        {"ttl", Value::Int(300)}},
       {{"domain", "example.com"},
        {"type", "MX"},
        {"content", "mail.example.com"},
        {"prio", 10},
        {"ttl", 300}}},
      {"every optional attribute",
       {{"domain", Value::String("example.com")},
        {"ro_id", Value::Int(77)},
        {"type", Value::String("URL")},
        {"content", Value::String("https://example.org")},
        {"name", Value::String("www")},
        {"ttl", Value::Int(600)},
        {"prio", Value::Int(1)},
        {"url_redirect_type", Value::String("FRAME")},
        {"url_redirect_title", Value::String("Title")},
        {"url_redirect_description", Value::String("Description")},
        {"url_redirect_fav_icon", Value::String("https://example.org/favicon.ico")},
        {"url_redirect_keywords", Value::String("a, b")},
        {"url_append", Value::Bool(true)},
        {"testing", Value::Bool(true)}},
       {{"domain", "example.com"},
        {"roId", 77},
        {"type", "URL"},
        {"content", "https://example.org"},
        {"name", "www"},
        {"ttl", 600},
        {"prio", 1},
        {"urlRedirectType", "FRAME"},
        {"urlRedirectTitle", "Title"},
        {"urlRedirectDescription", "Description"},
        {"urlRedirectFavIcon", "https://example.org/favicon.ico"},
        {"urlRedirectKeywords", "a, b"},
        {"urlAppend", true},
        {"testing", true}}},
  };
  for (const auto& c : cases) {
    tfplugin::ResourceData d(&schema, Value::Null(type), PlanCreate(c.config));
    EXPECT_EQ(Sent(nameserverRecordCreateParams(d)), c.sent.dump()) << c.what;
  }
}

TEST_F(RecordParamsTest, UpdateSendsTheIdAsTextAndOnlyWhatChanged) {
  Value::Map prior_attrs{
      {"id", Value::String("example.com:42")},
      {"domain", Value::String("example.com")},
      {"ro_id", Value::Int(7)},
      {"type", Value::String("MX")},
      {"content", Value::String("mx1.example.com")},
      {"name", Value::String("www")},
      {"ttl", Value::Int(300)},
      {"prio", Value::Int(0)},
      {"url_append", Value::Bool(true)},
  };
  struct Case {
    const char* what;
    Value::Map changes;
    json sent;
  } cases[] = {
      {"nothing changed", {}, {{"id", "42"}}},
      {"type and content",
       {{"type", Value::String("CNAME")}, {"content", Value::String("x.example.com")}},
       {{"id", "42"}, {"type", "CNAME"}, {"content", "x.example.com"}}},
      {"ttl and priority",
       {{"ttl", Value::Int(3600)}, {"prio", Value::Int(20)}},
       {{"id", "42"}, {"ttl", 3600}, {"prio", 20}}},
      {"ttl to 0 and name emptied are not sent",
       {{"ttl", Value::Int(0)}, {"name", Value::String("")}},
       {{"id", "42"}}},
      {"name removed from the configuration",
       {{"name", Value::Null(tfplugin::Type::String())}},
       {{"id", "42"}}},
      {"domain and ro_id are never sent",
       {{"domain", Value::String("example.org")}, {"ro_id", Value::Int(8)}},
       {{"id", "42"}}},
      {"url_append turned off is not sent", {{"url_append", Value::Bool(false)}}, {{"id", "42"}}},
      {"redirect settings and testing",
       {{"url_redirect_type", Value::String("HEADER301")},
        {"url_redirect_title", Value::String("T")},
        {"url_redirect_description", Value::String("D")},
        {"url_redirect_fav_icon", Value::String("F")},
        {"url_redirect_keywords", Value::String("K")},
        {"testing", Value::Bool(true)}},
       {{"id", "42"},
        {"urlRedirectType", "HEADER301"},
        {"urlRedirectTitle", "T"},
        {"urlRedirectDescription", "D"},
        {"urlRedirectFavIcon", "F"},
        {"urlRedirectKeywords", "K"},
        {"testing", true}}},
  };
  Value prior = Obj(prior_attrs);
  for (const auto& c : cases) {
    Value::Map planned_attrs = prior_attrs;
    for (const auto& [k, v] : c.changes) planned_attrs[k] = v;
    tfplugin::ResourceData d(&schema, prior, Obj(planned_attrs));
    EXPECT_EQ(Sent(nameserverRecordUpdateParams(d, "42")), c.sent.dump()) << c.what;
  }
}

TEST_F(RecordParamsTest, DeleteSendsTheIdAsTextAndTestingOnlyWhenSet) {
  struct Case {
    Value testing;
    json sent;
  } cases[] = {
      {Value::Bool(true), {{"id", "42"}, {"testing", true}}},
      {Value::Bool(false), {{"id", "42"}}},
      {Value::Null(tfplugin::Type::Bool()), {{"id", "42"}}},
  };
  for (const auto& c : cases) {
    Value prior = Obj({{"id", Value::String("example.com:42")},
                       {"domain", Value::String("example.com")},
                       {"type", Value::String("A")},
                       {"content", Value::String("192.0.2.1")},
                       {"testing", c.testing}});
    tfplugin::ResourceData d(&schema, prior, Value::Null(type));
    EXPECT_EQ(Sent(nameserverRecordDeleteParams(d, "42")), c.sent.dump())
        << c.testing.DebugString();
  }
}

TEST_F(RecordFixture, ImportTakesDomainAndRecordId) {
  auto ok = tfplugin::server::ImportResource(resource, schema, tfplugin::Context::Background(), {},
                                             "example.com:42");
  ASSERT_TRUE(ok.diags.empty());
  ASSERT_EQ(ok.states.size(), 1u);
  EXPECT_EQ(*ok.states[0].Attr("id"), Value::String("example.com:42"));
  EXPECT_EQ(*ok.states[0].Attr("domain"), Value::String("example.com"));

  auto bad = tfplugin::server::ImportResource(resource, schema, tfplugin::Context::Background(), {},
                                              "example.com/42");
  EXPECT_TRUE(bad.states.empty());
  ASSERT_EQ(bad.diags.size(), 1u);
  EXPECT_EQ(bad.diags[0].summary,
            "unexpected format of ID (example.com/42), expected attribute1:attribute2");
}

TEST_F(RecordFixture, ImportByNameNeedsTheConfiguredClient) {
  // Only the number form is taken as it is; a name must be looked up in the zone.
  auto r = tfplugin::server::ImportResource(resource, schema, tfplugin::Context::Background(), {},
                                            "example.com:www:A");
  EXPECT_TRUE(r.states.empty());
  ASSERT_EQ(r.diags.size(), 1u);
  EXPECT_EQ(r.diags[0].summary,
            "Could not get nameserver info: the provider has no configured API client");
}

TEST_F(RecordFixture, UpdateAndDeleteRefuseAnUnparsableId) {
  Value prior = Obj({{"id", Value::String("example.com")},
                     {"domain", Value::String("example.com")},
                     {"type", Value::String("A")},
                     {"content", Value::String("192.0.2.1")}});
  Value planned = prior;
  planned.SetAttr("content", Value::String("192.0.2.2"));
  for (const Value& p : {planned, Value::Null(type)}) {
    // No client is configured: the ID is judged before any call could be made.
    auto r = tfplugin::server::ApplyChange(resource, schema, tfplugin::Context::Background(), {},
                                           prior, p);
    ASSERT_EQ(r.diags.size(), 1u);
    EXPECT_EQ(r.diags[0].summary, "Could not parse id");
    EXPECT_EQ(r.diags[0].detail,
              "unexpected format of ID (example.com), expected attribute1:attribute2");
    EXPECT_EQ(r.state, prior) << "nothing changes in the state";
  }
}

TEST(NameserverRecordValidatorsTest, AcceptExactlyTheListedTypes) {
  const std::string record_types =
      "A, AAAA, AFSDB, ALIAS, CAA, CERT, CNAME, HINFO, KEY, LOC, MX, NAPTR, NS, OPENPGPKEY, PTR, "
      "RP, SMIMEA, SOA, SRV, SSHFP, TLSA, TXT, URI, URL";
  const std::string redirect_types = "HEADER301, HEADER302, FRAME";
  struct Case {
    const char* attribute;
    const char* value;
    const char* refused_with;  // null: accepted
    std::string list;
  } cases[] = {
      {"type", "MX", nullptr, record_types},
      {"type", "URL", nullptr, record_types},
      {"type", "OPENPGPKEY", nullptr, record_types},
      {"type", "mx", "Invalid type type", record_types},
      {"type", "SPF", "Invalid type type", record_types},
      {"type", "", "Invalid type type", record_types},
      {"url_redirect_type", "FRAME", nullptr, redirect_types},
      {"url_redirect_type", "HEADER302", nullptr, redirect_types},
      {"url_redirect_type", "frame", "Invalid url_redirect_type", redirect_types},
      {"url_redirect_type", "HEADER303", "Invalid url_redirect_type", redirect_types},
  };
  tfplugin::Resource resource = NameserverRecordResource();
  for (const auto& c : cases) {
    const tfplugin::Schema* s = resource.schema.Find(c.attribute);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->validators.size(), 1u);
    tfplugin::AttributePath path{tfplugin::PathStep::Attr(c.attribute)};
    tfplugin::Diagnostics diags = s->validators[0](Value::String(c.value), path);
    if (c.refused_with == nullptr) {
      EXPECT_TRUE(diags.empty()) << c.value;
      continue;
    }
    ASSERT_EQ(diags.size(), 1u) << c.value;
    EXPECT_EQ(diags[0].severity, tfplugin::Severity::Error);
    EXPECT_EQ(diags[0].summary, c.refused_with);
    EXPECT_EQ(diags[0].detail, "Must be one of: " + c.list);
    EXPECT_EQ(diags[0].path, path);
  }
  EXPECT_EQ(resource.schema.Find("type")->description,
            "Type of the nameserver record. One of: " + record_types);
  EXPECT_EQ(resource.schema.Find("url_redirect_type")->description,
            "Type of the url redirection. One of: " + redirect_types);
}

}  // namespace
}  // namespace zarvo::internal::resource
