// How the list data sources read the registrar's entries: which records the filters pick,
// and what an element of "records" or "keys" holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zarvo/internal/datasource/dnssec_keys.h"
#include "zarvo/internal/datasource/nameserver_records.h"

namespace zarvo::internal::datasource {
namespace {

using nlohmann::json;

TEST(RecordFilters, PickRecordsByNameInAnySpellingAndByExactType) {
  const json www = {{"id", 1}, {"name", "www"}, {"type", "A"}, {"content", "192.0.2.1"}};
  const json qualified = {
      {"id", 2}, {"name", "WWW.example.com."}, {"type", "AAAA"}, {"content", "::1"}};
  const json apex = {{"id", 3}, {"name", ""}, {"type", "MX"}, {"content", "mail"}};
  const json unnamed = {{"id", 4}, {"type", "TXT"}, {"content", "v=spf1"}};
  struct Case {
    const char* name;
    const char* type;
    const json& entry;
    bool picked;
  } cases[] = {
      {"", "", www, true},
      {"www", "", www, true},
      {"www", "", qualified, true},
      {"Www.Example.Com", "", www, true},
      {"www.example.com.", "", qualified, true},
      {"mail", "", www, false},
      {"@", "", apex, true},
      {"@", "", unnamed, true},
      {"example.com", "", apex, true},
      {"example.com.", "", unnamed, true},
      {"@", "", www, false},
      {"", "A", www, true},
      {"", "a", www, false},  // types are compared as written, as the importer does
      {"", "A", qualified, false},
      {"www", "AAAA", qualified, true},
      {"www", "A", qualified, false},
      {"www.example.org", "", www, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recordMatchesFilters(c.entry, "example.com", c.name, c.type), c.picked)
        << "name filter \"" << c.name << "\", type filter \"" << c.type << "\", entry " << c.entry;
  }
}

TEST(RecordElements, CarryTheListedMembersUnderTheirAttributeNames) {
  json element = recordElement({{"id", 42.0},
                                {"type", "URL"},
                                {"content", "https://example.org/"},
                                {"ttl", 600},
                                {"urlRedirectType", "FRAME"},
                                {"urlAppend", true},
                                {"somethingElse", "ignored"}});
  EXPECT_EQ(element, json({{"id", "42"},
                           {"name", ""},
                           {"type", "URL"},
                           {"content", "https://example.org/"},
                           {"ttl", 600},
                           {"prio", nullptr},
                           {"url_redirect_type", "FRAME"},
                           {"url_redirect_title", nullptr},
                           {"url_redirect_description", nullptr},
                           {"url_redirect_fav_icon", nullptr},
                           {"url_redirect_keywords", nullptr},
                           {"url_append", true}}));
}

TEST(KeyElements, ReadTheNumbersFromTheirTextsAndNameTheOneThatIsNot) {
  json key = {{"id", "17"},
              {"ownerName", "example.com"},
              {"publicKey", "AwEAAQ=="},
              {"digest", "ABCD"},
              {"status", "ACTIVE"},
              {"algorithmId", "13"},
              {"digestTypeId", "2"},
              {"flagId", "257"},
              {"keyTag", "+2371"}};
  auto element = keyElement(0, key);
  ASSERT_TRUE(element.has_value()) << element.error();
  EXPECT_EQ(*element, json({{"id", "17"},
                            {"public_key", "AwEAAQ=="},
                            {"digest", "ABCD"},
                            {"status", "ACTIVE"},
                            {"algorithm", 13},
                            {"digest_type", 2},
                            {"flag", 257},
                            {"key_tag", 2371}}));

  key["flagId"] = "257 ";
  auto bad = keyElement(3, key);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "member \"flagId\" of key 3: parsing \"257 \": invalid syntax");
}

}  // namespace
}  // namespace zarvo::internal::datasource
