/*
 * Tests the DNSSEC key resource's helpers and its behaviour through the plugin framework. Three
 * helpers build the request parameters: create sends a DNSKEY text, list selects by domain and
 * digest, and delete sends the resource ID. Two parsers are tested on their own: one takes the
 * digest from DS text, and one parses strict signed decimal integers. setDNSSECKeyNumbers turns
 * the registrar's numeric strings into attributes and reports each failure. The last tests cover
 * how an import ID is split and the rule that every configured input forces replacement.
 */
#include "zarvo/internal/resource/dnssec_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tfplugin/server/rules.h"

namespace zarvo::internal::resource {
namespace {

using nlohmann::json;
using tfplugin::Value;

// Copies the params into a JSON object and dumps it. nlohmann::json keeps object keys in sorted
// order, so the comparison does not depend on insertion order. The expected values are dumped the
// same way.
std::string Sent(const api::Params& params) {
  json object = json::object();
  for (const auto& [k, v] : params) object[k] = v;
  return object.dump();
}

// The members initialise in declaration order: resource, then schema with the implicit "id", then
// the object type taken from that schema. Obj builds a value of that type from the given
// attributes.
struct KeyFixture : ::testing::Test {
  tfplugin::Resource resource = DNSSECKeyResource();
  tfplugin::Block schema = tfplugin::WithImplicitId(resource.schema);
  tfplugin::Type type = schema.ObjectType();
  Value Obj(Value::Map attrs) const { return Value::ObjectOf(type, std::move(attrs)); }
};

using KeyParamsTest = KeyFixture;

// The expected DNSKEY is domain + ". IN DNSKEY 257 3 " + algorithm + " " + key, with nothing
// trimmed or deduplicated. For example, "example.com." becomes "example.com..", and " spaced  key
// " after "15 " gives "15  spaced  key ". The request also always carries calculateDigest true.
TEST_F(KeyParamsTest, CreateSendsTheKeyAsADnskeyRecord) {
  struct Case {
    std::string domain;
    int64_t algorithm;
    std::string key;
    std::string dnskey;
  } cases[] = {
      {"example.com", 13,
       "mdsswUyr3DPW132mOi8V9xESWE8jTo0dxCjjnopKl+GqJxpVXckHAeF+KkxLbxILfDLUT0rAK9iUzy1L53eKGQ==",
       "example.com. IN DNSKEY 257 3 13 "
       "mdsswUyr3DPW132mOi8V9xESWE8jTo0dxCjjnopKl+GqJxpVXckHAeF+KkxLbxILfDLUT0rAK9iUzy1L53eKGQ=="},
      {"example.com.", 8, "AwEAAb", "example.com.. IN DNSKEY 257 3 8 AwEAAb"},
      {"example.org", 15, " spaced  key ", "example.org. IN DNSKEY 257 3 15  spaced  key "},
  };
  for (const auto& c : cases) {
    Value planned = Obj({{"domain", Value::String(c.domain)},
                         {"algorithm", Value::Int(c.algorithm)},
                         {"public_key", Value::String(c.key)}});
    // A null prior with a planned object is the shape of a create.
    tfplugin::ResourceData d(&schema, Value::Null(type), planned);
    json sent = {{"calculateDigest", true}, {"dnskey", c.dnskey}, {"domainName", c.domain}};
    EXPECT_EQ(Sent(dnssecKeyCreateParams(d)), sent.dump()) << c.domain;
  }
}

// List filters on active 1 together with the stored digest and domain. Delete names the key only
// by the resource ID.
TEST_F(KeyParamsTest, ListSelectsByDomainAndDigestAndDeleteByKeyId) {
  Value state = Obj({{"id", Value::String("k-123")},
                     {"domain", Value::String("example.com")},
                     {"algorithm", Value::Int(13)},
                     {"public_key", Value::String("AwEAAb")},
                     {"digest", Value::String("ABCDEF")}});
  auto d = tfplugin::ResourceData::ForRead(&schema, state);
  EXPECT_EQ(Sent(dnssecKeyListParams(d)),
            json({{"active", 1}, {"digest", "ABCDEF"}, {"domainName", "example.com"}}).dump());
  EXPECT_EQ(Sent(dnssecKeyDeleteParams(d)), json({{"key", "k-123"}}).dump());
}

// The DS text must split on single spaces into exactly four fields. A trailing space still gives
// four fields, with an empty digest. A doubled space or an extra field makes five, and a tab is
// not a separator, so those cases and the empty string yield nullopt.
TEST(DSDigestTest, TakesTheFourthOfFourFields) {
  struct Case {
    const char* ds;
    std::optional<std::string> digest;
  } cases[] = {
      {"2371 13 2 1F987CC6583E92DF0890718C42", "1F987CC6583E92DF0890718C42"},
      {"2371 13 2 ", ""},
      {"2371 13 2", std::nullopt},
      {"2371 13 2 1F98 7CC6", std::nullopt},
      {"2371 13  2 1F987CC6", std::nullopt},
      {"2371\t13 2 1F987CC6", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(digestFromDS(c.ds), c.digest) << '"' << c.ds << '"';
}

// The parser allows an optional sign, decimal digits only and leading zeros, and the value must
// fit in int64. It fails with "parsing \"<text>\": " followed by "value out of range" or "invalid
// syntax". Whitespace, a decimal point, a second sign, hex and exponents are all syntax errors.
TEST(DecimalIntTest, ParsesSignedDecimalsWithin64Bits) {
  struct Case {
    std::string text;
    std::optional<int64_t> value;
    const char* error;
  } cases[] = {
      {"8", 8, nullptr},
      {"+8", 8, nullptr},
      {"-8", -8, nullptr},
      {"0042", 42, nullptr},
      {"9223372036854775807", INT64_MAX, nullptr},
      {"-9223372036854775808", INT64_MIN, nullptr},
      {"9223372036854775808", std::nullopt, "parsing \"9223372036854775808\": value out of range"},
      {"-9223372036854775809", std::nullopt,
       "parsing \"-9223372036854775809\": value out of range"},
      {"", std::nullopt, "parsing \"\": invalid syntax"},
      {" 8", std::nullopt, "parsing \" 8\": invalid syntax"},
      {"8 ", std::nullopt, "parsing \"8 \": invalid syntax"},
      {"8.0", std::nullopt, "parsing \"8.0\": invalid syntax"},
      {"+-8", std::nullopt, "parsing \"+-8\": invalid syntax"},
      {"--8", std::nullopt, "parsing \"--8\": invalid syntax"},
      {"-", std::nullopt, "parsing \"-\": invalid syntax"},
      {"0x10", std::nullopt, "parsing \"0x10\": invalid syntax"},
      {"1e3", std::nullopt, "parsing \"1e3\": invalid syntax"},
  };
  for (const auto& c : cases) {
    auto got = parseDecimalInt(c.text);
    // ASSERT ends the loop on a mismatch, so *got and error() are only read on the matching
    // alternative.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (c.value) {
      EXPECT_EQ(*got, *c.value);
    } else {
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

// Each unparseable member adds one Error diagnostic with the summary "<attribute>: failed to parse
// int from string", the parser's message as detail, and no path. Diagnostics appear in the order
// algorithm, digest_type, flag, key_tag.
TEST_F(KeyFixture, NumberParseFailuresAreReportedInOrderAndWriteNothing) {
  // The prior values show which attributes a failed parse leaves alone.
  Value prior = Obj({{"id", Value::String("k-1")},
                     {"algorithm", Value::Int(1)},
                     {"digest_type", Value::Int(1)},
                     {"flag", Value::Int(1)},
                     {"key_tag", Value::Int(1)}});
  // These four strings parse cleanly and map to the values listed in parsed.
  json good = {{"algorithmId", "13"}, {"digestTypeId", "2"}, {"flagId", "257"}, {"keyTag", "2371"}};
  struct Case {
    const char* what;
    json broken;  // members replaced in `good`
    std::vector<std::string> summaries;
  } cases[] = {
      {"all parse", json::object(), {}},
      {"flag and key tag",
       {{"flagId", "KSK"}, {"keyTag", "99999999999999999999"}},
       {"flag: failed to parse int from string", "key_tag: failed to parse int from string"}},
      {"all four",
       {{"algorithmId", ""}, {"digestTypeId", "2.0"}, {"flagId", " 257"}, {"keyTag", "x"}},
       {"algorithm: failed to parse int from string",
        "digest_type: failed to parse int from string", "flag: failed to parse int from string",
        "key_tag: failed to parse int from string"}},
      {"algorithm alone", {{"algorithmId", "-"}}, {"algorithm: failed to parse int from string"}},
  };
  const std::pair<const char*, int64_t> parsed[] = {
      {"algorithm", 13}, {"digest_type", 2}, {"flag", 257}, {"key_tag", 2371}};
  const char* members[] = {"algorithmId", "digestTypeId", "flagId", "keyTag"};
  for (const auto& c : cases) {
    json key = good;
    // update overwrites only the members named in broken, so the other three stay parseable.
    key.update(c.broken);
    auto d = tfplugin::ResourceData::ForRead(&schema, prior);
    // The call returns its diagnostics instead of failing on the first error, which is why all
    // four can appear.
    tfplugin::Diagnostics diags = setDNSSECKeyNumbers(d, key);
    std::vector<std::string> summaries;
    for (const auto& diag : diags) {
      summaries.push_back(diag.summary);
      EXPECT_EQ(diag.severity, tfplugin::Severity::Error);
      EXPECT_THAT(diag.detail, ::testing::StartsWith("parsing \"")) << c.what;
      EXPECT_TRUE(diag.path.empty());
    }
    EXPECT_EQ(summaries, c.summaries) << c.what;
    // A failed attribute keeps its prior value of 1, while the members that did parse are still
    // written. In the "flag and key tag" case, algorithm becomes 13 and digest_type becomes 2, but
    // flag and key_tag stay 1.
    for (size_t i = 0; i < 4; ++i) {
      bool failed = c.broken.contains(members[i]);
      EXPECT_EQ(d.GetInt(parsed[i].first), failed ? 1 : parsed[i].second)
          << c.what << " " << parsed[i].first;
    }
  }
}

// An import ID needs exactly one "/"; the text before it becomes domain and the text after it
// becomes digest. Any other count of slashes, including the empty ID, gives one diagnostic and no
// state.
TEST_F(KeyFixture, ImportTakesDomainAndDigest) {
  struct Case {
    std::string id;
    bool ok;
    std::string domain, digest;
  } cases[] = {
      {"example.com/1F987CC6", true, "example.com", "1F987CC6"},
      {"/", true, "", ""},
      {"example.com/", true, "example.com", ""},
      {"example.com", false},
      {"example.com/1F98/7CC6", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = tfplugin::server::ImportResource(resource, schema, tfplugin::Context::Background(), {},
                                              c.id);
    if (!c.ok) {
      EXPECT_TRUE(r.states.empty()) << c.id;
      ASSERT_EQ(r.diags.size(), 1u) << c.id;
      EXPECT_EQ(r.diags[0].summary,
                "invalid resource import specifier. Use: terraform import <domain>/<digest>");
      continue;
    }
    ASSERT_TRUE(r.diags.empty()) << c.id;
    ASSERT_EQ(r.states.size(), 1u);
    const Value& s = r.states[0];
    // The whole import string is kept as the ID, not just one part.
    EXPECT_EQ(*s.Attr("id"), Value::String(c.id));
    // An empty part reads as absent, like every empty text the framework writes.
    auto text = [](const Value& v) { return v.IsNull() ? std::string() : v.AsString(); };
    EXPECT_EQ(text(*s.Attr("domain")), c.domain) << c.id;
    EXPECT_EQ(text(*s.Attr("digest")), c.digest) << c.id;
  }
}

// The resource has no update callback, so a change to any configured input must be planned as a
// replacement of that attribute alone.
TEST_F(KeyFixture, EveryInputForcesReplacement) {
  Value prior = Obj({{"id", Value::String("k-1")},
                     {"domain", Value::String("example.com")},
                     {"public_key", Value::String("AwEAAb")},
                     {"algorithm", Value::Int(13)},
                     {"digest", Value::String("ABCDEF")},
                     {"digest_type", Value::Int(2)},
                     {"flag", Value::Int(257)},
                     {"key_tag", Value::Int(2371)},
                     {"status", Value::String("active")}});
  EXPECT_FALSE(resource.update) << "no update: nothing can change in place";
  const std::pair<const char*, Value> changes[] = {
      {"domain", Value::String("example.org")},
      {"public_key", Value::String("AwEAAc")},
      {"algorithm", Value::Int(8)},
  };
  for (const auto& [name, value] : changes) {
    // The config carries only the three inputs. proposed starts from the full prior, so computed
    // attributes such as digest and status are unchanged and cannot cause a replacement of their
    // own.
    Value config = Obj({{"domain", *prior.Attr("domain")},
                        {"public_key", *prior.Attr("public_key")},
                        {"algorithm", *prior.Attr("algorithm")}});
    config.SetAttr(name, value);
    Value proposed = prior;
    proposed.SetAttr(name, value);
    auto plan = tfplugin::server::PlanChange(schema, prior, proposed, config);
    ASSERT_TRUE(plan.diags.empty()) << name;
    ASSERT_EQ(plan.requires_replace.size(), 1u) << name;
    // The replacement path names the changed attribute as a single step.
    EXPECT_EQ(plan.requires_replace[0], tfplugin::AttributePath{tfplugin::PathStep::Attr(name)});
  }
}

}  // namespace
}  // namespace zarvo::internal::resource
