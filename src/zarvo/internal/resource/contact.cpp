#include "zarvo/internal/resource/contact.h"

#include <array>

namespace zarvo::internal::resource {

namespace {

constexpr std::array<const char*, 9> kRequiredInfoMembers = {
    "type", "name", "street", "city", "pc", "cc", "voice", "email", "protection"};
constexpr std::array<const char*, 4> kOptionalInfoMembers = {"org", "sp", "fax", "remarks"};

std::string StringMember(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

Contact expandContactFromResourceData(const tfplugin::ResourceData& d) {
  Contact c;
  c.Type = d.GetString("type");
  c.Name = d.GetString("name");
  c.Organization = d.GetString("organization");
  c.StreetAddress = d.GetString("street_address");
  c.City = d.GetString("city");
  c.PostalCode = d.GetString("postal_code");
  c.StateProvince = d.GetString("state_province");
  c.CountryCode = d.GetString("country_code");
  c.PhoneNumber = d.GetString("phone_number");
  c.FaxNumber = d.GetString("fax");
  c.Email = d.GetString("email");
  c.Remarks = d.GetString("remarks");
  c.WhoisProtection = d.GetBool("whois_protection");
  return c;
}

std::optional<bool> ParseProtectionWord(std::string_view word) {
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (word == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (word == no) return false;
  }
  return std::nullopt;
}

tfplugin::Result<Contact, std::string> expandContactFromInfoResponse(
    const nlohmann::json& contact) {
  if (!contact.is_object()) return tfplugin::MakeUnexpected(std::string(kProtectionNotBoolean));
  Contact c;
  c.Organization = StringMember(contact, "org");
  c.StateProvince = StringMember(contact, "sp");
  c.FaxNumber = StringMember(contact, "fax");
  c.Remarks = StringMember(contact, "remarks");
  auto protection = ParseProtectionWord(StringMember(contact, "protection"));
  if (!protection) return tfplugin::MakeUnexpected(std::string(kProtectionNotBoolean));
  c.WhoisProtection = *protection;
  c.Type = StringMember(contact, "type");
  c.Name = StringMember(contact, "name");
  c.StreetAddress = StringMember(contact, "street");
  c.City = StringMember(contact, "city");
  c.PostalCode = StringMember(contact, "pc");
  c.CountryCode = StringMember(contact, "cc");
  c.PhoneNumber = StringMember(contact, "voice");
  c.Email = StringMember(contact, "email");
  return c;
}

std::optional<std::string> CheckContactInfo(const nlohmann::json& res_data) {
  if (!res_data.is_object()) return "API response has no \"resData\" object";
  auto contact = res_data.find("contact");
  if (contact == res_data.end() || !contact->is_object()) {
    return "API response has no \"contact\" object in \"resData\"";
  }
  for (const char* name : kRequiredInfoMembers) {
    auto it = contact->find(name);
    if (it == contact->end())
      return std::string("API response lacks the contact's \"") + name + "\"";
    if (!it->is_string())
      return std::string("API response has a contact \"") + name + "\" that is not a string";
  }
  for (const char* name : kOptionalInfoMembers) {
    auto it = contact->find(name);
    if (it != contact->end() && !it->is_null() && !it->is_string()) {
      return std::string("API response has a contact \"") + name + "\" that is not a string";
    }
  }
  return std::nullopt;
}

}  // namespace zarvo::internal::resource
