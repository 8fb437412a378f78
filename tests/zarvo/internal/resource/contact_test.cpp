#include "zarvo/internal/resource/contact.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain_test_support.h"
#include "zarvo/internal/resource/domain_contact.h"

namespace zarvo::internal::resource {
namespace {

using nlohmann::json;

TEST(ProtectionWordTest, OnlyTheBooleanWordsConvert) {
  struct Case {
    const char* word;
    std::optional<bool> want;
  } cases[] = {
      {"1", true},
      {"t", true},
      {"T", true},
      {"TRUE", true},
      {"true", true},
      {"True", true},
      {"0", false},
      {"f", false},
      {"F", false},
      {"FALSE", false},
      {"false", false},
      {"False", false},
      {"", std::nullopt},
      {"yes", std::nullopt},
      {"tRUE", std::nullopt},
      {"TRue", std::nullopt},
      {"no", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"2", std::nullopt},
      {"on", std::nullopt},
      {"fALSE", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseProtectionWord(c.word), c.want) << '"' << c.word << '"';
}

json FullContactInfo() {
  return {{"type", "ORG"},
          {"name", "Jane Doe"},
          {"org", "Doe Ltd"},
          {"street", "Main St 1"},
          {"city", "Berlin"},
          {"pc", "10115"},
          {"sp", "Berlin"},
          {"cc", "DE"},
          {"voice", "+49.301234"},
          {"fax", "+49.305678"},
          {"email", "jane@example.com"},
          {"remarks", "billing"},
          {"protection", "1"}};
}

TEST(ExpandContactTest, FromInfoResponseMapsEveryMember) {
  auto got = expandContactFromInfoResponse(FullContactInfo());
  ASSERT_TRUE(got.has_value());
  Contact want{"ORG", "Jane Doe",   "Doe Ltd",    "Main St 1",        "Berlin",  "10115", "Berlin",
               "DE",  "+49.301234", "+49.305678", "jane@example.com", "billing", true};
  EXPECT_EQ(*got, want);
}

TEST(ExpandContactTest, FromInfoResponseLeavesMissingOptionalsEmpty) {
  json info = FullContactInfo();
  for (const char* optional : {"org", "sp", "fax", "remarks"}) info.erase(optional);
  info["protection"] = "F";
  auto got = expandContactFromInfoResponse(info);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Organization, "");
  EXPECT_EQ(got->StateProvince, "");
  EXPECT_EQ(got->FaxNumber, "");
  EXPECT_EQ(got->Remarks, "");
  EXPECT_FALSE(got->WhoisProtection);
  EXPECT_EQ(got->Name, "Jane Doe");
}

TEST(ExpandContactTest, FromInfoResponseFailsOnAProtectionThatIsNoWord) {
  for (const char* word : {"yes", "", "tRuE"}) {
    json info = FullContactInfo();
    info["protection"] = word;
    auto got = expandContactFromInfoResponse(info);
    ASSERT_FALSE(got.has_value()) << word;
    EXPECT_EQ(got.error(),
              "api error. expected 'protection' boolean string could not be converted to actual "
              "boolean value");
  }
}

TEST(ExpandContactTest, FromResourceDataTakesEveryAttribute) {
  test_support::ResourceValues values(DomainContactResource());
  json full = {{"type", "ROLE"},
               {"name", "Hostmaster"},
               {"organization", "Doe Ltd"},
               {"street_address", "Main St 1"},
               {"city", "Berlin"},
               {"postal_code", "10115"},
               {"state_province", "BE"},
               {"country_code", "DE"},
               {"phone_number", "+49.30"},
               {"fax", "+49.31"},
               {"email", "h@example.com"},
               {"remarks", "r"},
               {"whois_protection", true}};
  EXPECT_EQ(expandContactFromResourceData(values.ForCreate(full)),
            (Contact{"ROLE", "Hostmaster", "Doe Ltd", "Main St 1", "Berlin", "10115", "BE", "DE",
                     "+49.30", "+49.31", "h@example.com", "r", true}));

  json minimal = full;
  for (const char* optional :
       {"organization", "state_province", "fax", "remarks", "whois_protection"}) {
    minimal.erase(optional);
  }
  EXPECT_EQ(expandContactFromResourceData(values.ForCreate(minimal)),
            (Contact{"ROLE", "Hostmaster", "", "Main St 1", "Berlin", "10115", "", "DE", "+49.30",
                     "", "h@example.com", "", false}));
}

TEST(CheckContactInfoTest, NamesWhatTheAnswerLacks) {
  // The full contact with one member replaced, or removed when `value` is empty.
  auto with = [](const char* member, std::optional<json> value) {
    json info = FullContactInfo();
    if (value) {
      info[member] = *value;
    } else {
      info.erase(member);
    }
    return json{{"contact", info}};
  };
  const std::nullopt_t absent = std::nullopt;
  struct Case {
    const char* what;
    json res_data;
    std::optional<std::string> want;
  } cases[] = {
      {"complete", with("org", "Doe Ltd"), std::nullopt},
      {"optional members absent", with("org", absent), std::nullopt},
      {"optional member null", with("fax", json(nullptr)), std::nullopt},
      {"resData absent", nullptr, "API response has no \"resData\" object"},
      {"resData a list", json::array(), "API response has no \"resData\" object"},
      {"contact absent", json::object(), "API response has no \"contact\" object in \"resData\""},
      {"contact a text",
       {{"contact", "x"}},
       "API response has no \"contact\" object in \"resData\""},
      {"required member absent", with("email", absent),
       "API response lacks the contact's \"email\""},
      {"protection absent", with("protection", absent),
       "API response lacks the contact's \"protection\""},
      {"protection a boolean", with("protection", true),
       "API response has a contact \"protection\" that is not a string"},
      {"name a number", with("name", 5),
       "API response has a contact \"name\" that is not a string"},
      {"optional member a number", with("remarks", 5),
       "API response has a contact \"remarks\" that is not a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckContactInfo(c.res_data), c.want) << c.what;
}

}  // namespace
}  // namespace zarvo::internal::resource
