/*
 * Tests the contact resource's parameter builders and ID handling. Configurations go through
 * ResourceValues into resource data, then into contactCreateParams and contactUpdateParams, and
 * each result is compared as dumped JSON text via Sent. ParseContactId and
 * ContactIdFromCreateReply are checked against accepted inputs and against the exact error texts
 * of rejected ones. The last test checks what SetContactAttributes writes into read data and what
 * it leaves in place.
 */
#include "zarvo/internal/resource/domain_contact.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain_test_support.h"

namespace zarvo::internal::resource {
namespace {

using nlohmann::json;
using test_support::Sent;
using tfplugin::Value;

// Only the required attributes are set. The create test expects the absent optionals to yield
// "sp":"" and "protection":false, while org, fax and remarks are left out entirely.
json MinimalConfig() {
  return {{"type", "PERSON"},         {"name", "Jane Doe"},         {"street_address", "Main St 1"},
          {"city", "Berlin"},         {"postal_code", "10115"},     {"country_code", "DE"},
          {"phone_number", "+49.30"}, {"email", "jane@example.com"}};
}

// Sets every optional attribute on top of MinimalConfig. It is also the prior configuration for
// the update and read tests, so editing it changes expected texts in several tests.
json FullConfig() {
  json c = MinimalConfig();
  c["organization"] = "Doe Ltd";
  c["state_province"] = "BE";
  c["fax"] = "+49.31";
  c["remarks"] = "billing";
  c["whois_protection"] = true;
  return c;
}

struct ContactTest : ::testing::Test {
  // Holds the contact resource's schema with the implicit id; gtest builds a fresh fixture for
  // each test.
  test_support::ResourceValues values{DomainContactResource()};
};

// Keys in the expected texts are sorted because Sent dumps an nlohmann::json object. Configuration
// names map to registrar names: postal_code to pc, country_code to cc, phone_number to voice,
// state_province to sp, organization to org, and whois_protection to protection.
TEST_F(ContactTest, CreateParameters) {
  struct Case {
    const char* what;
    Contact contact;
    std::string want;
  } cases[] = {
      {"optional values absent: sp empty, no org, fax, remarks; protection false",
       expandContactFromResourceData(values.ForCreate(MinimalConfig())),
       R"({"cc":"DE","city":"Berlin","email":"jane@example.com","name":"Jane Doe","pc":"10115",)"
       R"("protection":false,"sp":"","street":"Main St 1","type":"PERSON","voice":"+49.30"})"},
      {"everything configured", expandContactFromResourceData(values.ForCreate(FullConfig())),
       R"({"cc":"DE","city":"Berlin","email":"jane@example.com","fax":"+49.31","name":"Jane Doe",)"
       R"("org":"Doe Ltd","pc":"10115","protection":true,"remarks":"billing","sp":"BE",)"
       R"("street":"Main St 1","type":"PERSON","voice":"+49.30"})"},
  };
  // Streaming `what` after the assertion names the failing case in the message.
  for (const auto& c : cases) EXPECT_EQ(Sent(contactCreateParams(c.contact)), c.want) << c.what;
}

// The prior state is FullConfig with id "4711". Each expected text holds the id as a string plus
// only the members whose planned value differs from the prior. A removed optional text goes out as
// "".
TEST_F(ContactTest, UpdateSendsTheIdAsTextAndWhatChanged) {
  Value prior = values.StateAfterCreate(FullConfig(), "4711");
  // Returns FullConfig with one edit applied, so each case differs from the prior only by that
  // edit.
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
      {"nothing changed", FullConfig(), R"({"id":"4711"})"},
      {"fax removed goes out empty", changed([](json& c) { c.erase("fax"); }),
       R"({"fax":"","id":"4711"})"},
      {"organization and state emptied", changed([](json& c) {
         // An emptied organization and an erased state_province both go out as empty strings,
         // "org":"" and "sp":"".
         c["organization"] = "";
         c.erase("state_province");
       }),
       R"({"id":"4711","org":"","sp":""})"},
      {"protection off", changed([](json& c) { c["whois_protection"] = false; }),
       R"({"id":"4711","protection":false})"},
      {"every text member",
       [] {
         // Every text except type differs from FullConfig, while type stays PERSON and
         // whois_protection stays true. Neither of those two appears in the expected text.
         json c = {{"type", "PERSON"},
                   {"name", "N"},
                   {"organization", "O"},
                   {"street_address", "S"},
                   {"city", "C"},
                   {"postal_code", "P"},
                   {"state_province", "SP"},
                   {"country_code", "NL"},
                   {"phone_number", "V"},
                   {"fax", "F"},
                   {"email", "E"},
                   {"remarks", "R"},
                   {"whois_protection", true}};
         return c;
       }(),
       R"({"cc":"NL","city":"C","email":"E","fax":"F","id":"4711","name":"N","org":"O","pc":"P",)"
       R"("remarks":"R","sp":"SP","street":"S","voice":"V"})"},
  };
  for (const auto& c : cases) {
    // ForUpdate plans the configuration against the prior, so the resource data carries both the
    // old and the planned values that the builder compares.
    EXPECT_EQ(Sent(contactUpdateParams(values.ForUpdate(prior, c.config))), c.want) << c.what;
  }
  // An ID that is no number still goes out, as the text it is.
  Value lettered = values.StateAfterCreate(FullConfig(), "abc");
  EXPECT_EQ(Sent(contactUpdateParams(values.ForUpdate(lettered, FullConfig()))), R"({"id":"abc"})");
}

// These builders take the id already as an integer and send it as a JSON number; read also adds
// "wide":2.
TEST(ContactIdTest, ReadAndDeleteSendTheIdAsNumber) {
  EXPECT_EQ(Sent(contactReadParams(4711)), R"({"id":4711,"wide":2})");
  EXPECT_EQ(Sent(contactDeleteParams(4711)), R"({"id":4711})");
}

// Accepted input is an optional single sign followed by decimal digits, leading zeros allowed,
// within int64. One past INT64_MAX or INT64_MIN gives "value out of range". Anything else gives
// "invalid syntax": empty, a lone or doubled sign, surrounding spaces, a decimal point or a hex
// prefix.
TEST(ContactIdTest, ParsesSignedDecimalIntegers) {
  struct Case {
    std::string id;
    std::optional<int64_t> want;
    std::string error;
  } cases[] = {
      {"4711", 4711, ""},
      {"+4711", 4711, ""},
      {"-12", -12, ""},
      {"0", 0, ""},
      {"007", 7, ""},
      {"9223372036854775807", INT64_MAX, ""},
      {"-9223372036854775808", INT64_MIN, ""},
      {"9223372036854775808", std::nullopt, "parsing \"9223372036854775808\": value out of range"},
      {"-9223372036854775809", std::nullopt,
       "parsing \"-9223372036854775809\": value out of range"},
      {"abc", std::nullopt, "parsing \"abc\": invalid syntax"},
      {"", std::nullopt, "parsing \"\": invalid syntax"},
      {"-", std::nullopt, "parsing \"-\": invalid syntax"},
      {"+-1", std::nullopt, "parsing \"+-1\": invalid syntax"},
      {"12 ", std::nullopt, "parsing \"12 \": invalid syntax"},
      {" 12", std::nullopt, "parsing \" 12\": invalid syntax"},
      {"4711.0", std::nullopt, "parsing \"4711.0\": invalid syntax"},
      {"0x10", std::nullopt, "parsing \"0x10\": invalid syntax"},
  };
  for (const auto& c : cases) {
    auto got = ParseContactId(c.id);
    // This is an ASSERT so that neither *got nor error() is read from the wrong alternative.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.id;
    if (c.want) {
      EXPECT_EQ(*got, *c.want) << c.id;
    } else {
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

// Numbers are truncated toward zero and printed as decimal integers. For example, 4711.9 gives
// "4711", -3.7 gives "-3" and -0.5 gives "0", not "-0"; 1e20, beyond int64, is still printed in
// full. Strings are kept verbatim. Any other JSON type fails with the type's name, and a missing
// member fails with "absent".
TEST(ContactIdTest, FromCreateReply) {
  struct Case {
    const char* what;
    json res_data;
    std::optional<std::string> want;
    std::string type_name;
  } cases[] = {
      {"number", {{"id", 4711.0}}, "4711", ""},
      {"text", {{"id", "4711"}}, "4711", ""},
      {"text kept as it is", {{"id", "C-0042"}}, "C-0042", ""},
      {"fraction truncated", {{"id", 4711.9}}, "4711", ""},
      {"negative fraction truncated", {{"id", -3.7}}, "-3", ""},
      {"small negative fraction", {{"id", -0.5}}, "0", ""},
      {"large whole number", {{"id", 1e15}}, "1000000000000000", ""},
      {"beyond 64 bits", {{"id", 1e20}}, "100000000000000000000", ""},
      {"absent", json::object(), std::nullopt, "absent"},
      {"null", {{"id", nullptr}}, std::nullopt, "null"},
      {"boolean", {{"id", true}}, std::nullopt, "boolean"},
      {"list", {{"id", {1}}}, std::nullopt, "array"},
      {"object", {{"id", {{"n", 1}}}}, std::nullopt, "object"},
  };
  for (const auto& c : cases) {
    auto got = ContactIdFromCreateReply(c.res_data);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (c.want) {
      EXPECT_EQ(*got, *c.want) << c.what;
    } else {
      EXPECT_EQ(got.error(), c.type_name) << c.what;
    }
  }
}

// Read writes the optional texts only when the registrar has one, so a value removed at
// the registrar stays in the state.
TEST_F(ContactTest, ReadKeepsOptionalValuesTheRegistrarLeavesEmpty) {
  // Starts from a state in which all four optional texts hold FullConfig's values.
  Value state = values.StateAfterCreate(FullConfig(), "4711");
  tfplugin::ResourceData d = values.ForRead(state);
  // The empty fields here are organization, state_province, fax and remarks. The required fields
  // and protection differ from the state.
  SetContactAttributes(d, Contact{"PERSON", "Jane Roe", "", "Side St 2", "Hamburg", "20095", "",
                                  "DE", "+49.40", "", "roe@example.com", "", false});
  Value got = d.State(true);
  EXPECT_EQ(*got.Attr("name"), Value::String("Jane Roe"));
  EXPECT_EQ(*got.Attr("street_address"), Value::String("Side St 2"));
  EXPECT_EQ(*got.Attr("city"), Value::String("Hamburg"));
  EXPECT_EQ(*got.Attr("whois_protection"), Value::Bool(false));
  // The four optional attributes keep FullConfig's values, and the id stays "4711".
  EXPECT_EQ(*got.Attr("organization"), Value::String("Doe Ltd"));
  EXPECT_EQ(*got.Attr("state_province"), Value::String("BE"));
  EXPECT_EQ(*got.Attr("fax"), Value::String("+49.31"));
  EXPECT_EQ(*got.Attr("remarks"), Value::String("billing"));
  EXPECT_EQ(*got.Attr("id"), Value::String("4711"));
}

}  // namespace
}  // namespace zarvo::internal::resource
