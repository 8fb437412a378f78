#include "zarvo/internal/resource/validators.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain_test_support.h"
#include "tfplugin/server/rules.h"
#include "zarvo/internal/resource/domain.h"
#include "zarvo/internal/resource/domain_contact.h"

namespace zarvo::internal::resource {
namespace {

using nlohmann::json;
using tfplugin::AttributePath;
using tfplugin::PathStep;
using tfplugin::Value;

struct Outcome {
  std::string summary;  // empty: the value passes
  std::string detail;
};

Outcome Check(const tfplugin::ValidateFunc& validate, const std::string& value,
              const AttributePath& path) {
  tfplugin::Diagnostics diags = validate(Value::String(value), path);
  if (diags.empty()) return {};
  EXPECT_EQ(diags.size(), 1u) << value;
  EXPECT_EQ(diags[0].severity, tfplugin::Severity::Error);
  EXPECT_EQ(diags[0].path, path) << "the diagnostic names the attribute";
  return {diags[0].summary, diags[0].detail};
}

TEST(ValidatorsTest, AcceptAndRejectWithTheirTexts) {
  const std::string kRenewalDetail = "Must be one of: AUTORENEW, AUTODELETE, AUTOEXPIRE";
  const std::string kTypeDetail = "Must be one of: ORG, PERSON, ROLE";
  const std::string kRemarksDetail = "Maximum allowed length is 255 characters";
  struct Case {
    const char* what;
    tfplugin::ValidateFunc validate;
    std::string value;
    Outcome want;
  } cases[] = {
      {"renewal mode", validateRenewalMode(), "AUTORENEW", {}},
      {"renewal mode", validateRenewalMode(), "AUTODELETE", {}},
      {"renewal mode", validateRenewalMode(), "AUTOEXPIRE", {}},
      {"renewal mode in lower case",
       validateRenewalMode(),
       "autorenew",
       {"Invalid contact type", kRenewalDetail}},
      {"renewal mode with a blank",
       validateRenewalMode(),
       "AUTORENEW ",
       {"Invalid contact type", kRenewalDetail}},
      {"empty renewal mode", validateRenewalMode(), "", {"Invalid contact type", kRenewalDetail}},
      {"contact type", validateContactType(), "PERSON", {}},
      {"contact type", validateContactType(), "ORG", {}},
      {"contact type", validateContactType(), "ROLE", {}},
      {"contact type in lower case",
       validateContactType(),
       "person",
       {"Invalid contact type", kTypeDetail}},
      {"contact type in mixed case",
       validateContactType(),
       "Person",
       {"Invalid contact type", kTypeDetail}},
      {"country code", validateCountryCode, "DE", {}},
      {"country code in lower case", validateCountryCode, "de", {}},
      {"two bytes that are no letters", validateCountryCode, "12", {}},
      {"one letter of two UTF-8 bytes", validateCountryCode, "\xc3\x9c", {}},
      {"one letter",
       validateCountryCode,
       "D",
       {"Could not validate country code",
        "Expected a two digit country code, got 'D' with (1) digits"}},
      {"three letters",
       validateCountryCode,
       "DEU",
       {"Could not validate country code",
        "Expected a two digit country code, got 'DEU' with (3) digits"}},
      {"two letters of two UTF-8 bytes each",
       validateCountryCode,
       "\xc3\x9c\xc3\x9c",
       {"Could not validate country code",
        "Expected a two digit country code, got '\xc3\x9c\xc3\x9c' with (4) digits"}},
      {"empty country code",
       validateCountryCode,
       "",
       {"Could not validate country code",
        "Expected a two digit country code, got '' with (0) digits"}},
      {"remarks of 255 bytes", validateRemarks, std::string(255, 'r'), {}},
      {"empty remarks", validateRemarks, "", {}},
      {"remarks of 256 bytes",
       validateRemarks,
       std::string(256, 'r'),
       {"Remarks is too long", kRemarksDetail}},
      {"127 letters of two bytes (254 bytes)",
       validateRemarks,
       [] {
         std::string s;
         for (int i = 0; i < 127; ++i) s += "\xc3\xa4";
         return s;
       }(),
       {}},
      {"200 letters of two bytes (400 bytes)",
       validateRemarks,
       [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "\xc3\xa4";
         return s;
       }(),
       {"Remarks is too long", kRemarksDetail}},
  };
  AttributePath path = {PathStep::Attr("some_attribute")};
  for (const auto& c : cases) {
    Outcome got = Check(c.validate, c.value, path);
    EXPECT_EQ(got.summary, c.want.summary) << c.what;
    EXPECT_EQ(got.detail, c.want.detail) << c.what;
  }
}

TEST(ValidatorsTest, SkipValuesThatAreNotYetKnown) {
  AttributePath path = {PathStep::Attr("x")};
  for (const auto& validate :
       {validateRenewalMode(), validateContactType(), tfplugin::ValidateFunc(validateCountryCode),
        tfplugin::ValidateFunc(validateRemarks)}) {
    EXPECT_TRUE(validate(Value::Unknown(tfplugin::Type::String()), path).empty());
    EXPECT_TRUE(validate(Value::Null(tfplugin::Type::String()), path).empty());
  }
}

// The validators are attached to the attributes the host validates: a configuration with
// one bad value gets exactly that value's diagnostic, at that attribute.
TEST(ValidatorsTest, SchemasRunThemOnTheirAttributes) {
  test_support::ResourceValues domain(DomainResource());
  test_support::ResourceValues contact(DomainContactResource());
  json domain_config = {
      {"name", "example.com"},
      {"period", "1"},
      {"contacts", {{{"registrant", 1}, {"admin", 1}, {"tech", 1}, {"billing", 1}}}}};
  json contact_config = {
      {"type", "PERSON"},   {"name", "A B"},        {"street_address", "S 1"}, {"city", "C"},
      {"postal_code", "1"}, {"country_code", "DE"}, {"phone_number", "+1.1"},  {"email", "a@b.c"}};
  struct Case {
    const test_support::ResourceValues* values;
    json config;
    const char* attribute;
    std::string value;
    const char* summary;  // nullptr: valid
  } cases[] = {
      {&domain, domain_config, "renewal_mode", "AUTOEXPIRE", nullptr},
      {&domain, domain_config, "renewal_mode", "autorenew", "Invalid contact type"},
      {&contact, contact_config, "type", "person", "Invalid contact type"},
      {&contact, contact_config, "country_code", "D", "Could not validate country code"},
      {&contact, contact_config, "remarks", std::string(300, 'x'), "Remarks is too long"},
      {&contact, contact_config, "remarks", "fine", nullptr},
  };
  for (const auto& c : cases) {
    json config = c.config;
    config[c.attribute] = c.value;
    tfplugin::Diagnostics diags =
        tfplugin::server::ValidateConfig(c.values->schema(), c.values->Config(config));
    if (!c.summary) {
      EXPECT_TRUE(diags.empty()) << c.attribute;
      continue;
    }
    ASSERT_EQ(diags.size(), 1u) << c.attribute;
    EXPECT_EQ(diags[0].summary, c.summary);
    EXPECT_EQ(diags[0].path, (AttributePath{PathStep::Attr(c.attribute)}));
  }
  // The contacts block takes exactly one element.
  json two_blocks = domain_config;
  two_blocks["contacts"].push_back({{"registrant", 2}, {"admin", 2}, {"tech", 2}, {"billing", 2}});
  EXPECT_EQ(tfplugin::server::ValidateConfig(domain.schema(), domain.Config(two_blocks)).size(),
            1u);
}

}  // namespace
}  // namespace zarvo::internal::resource
