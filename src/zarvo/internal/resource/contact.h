// A contact handle as one flat record, filled either from the resource's attributes (to
// create it at the registrar) or from the registrar's "contact.info" answer (to bring the
// registrar's values into the state).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tfplugin/resource_data.h"
#include "tfplugin/result.h"

namespace zarvo::internal::resource {

// One field per attribute of zarvo_domain_contact; a text is empty where the value is
// absent.
struct Contact {
  std::string Type;
  std::string Name;
  std::string Organization;
  std::string StreetAddress;
  std::string City;
  std::string PostalCode;
  std::string StateProvince;
  std::string CountryCode;
  std::string PhoneNumber;
  std::string FaxNumber;
  std::string Email;
  std::string Remarks;
  bool WhoisProtection = false;

  bool operator==(const Contact&) const = default;
};

// The message of a "protection" member that holds no boolean word.
inline constexpr std::string_view kProtectionNotBoolean =
    "api error. expected 'protection' boolean string could not be converted to actual boolean "
    "value";

Contact expandContactFromResourceData(const tfplugin::ResourceData& d);

// From the "contact" object of a "contact.info" answer. Fails with kProtectionNotBoolean
// when "protection" holds no boolean word. Members that are missing or not texts read as
// empty; CheckContactInfo tells the caller about them beforehand.
tfplugin::Result<Contact, std::string> expandContactFromInfoResponse(const nlohmann::json& contact);

// The registrar reports whois protection as a text: "1", "t", "T", "TRUE", "true", "True"
// mean true, "0", "f", "F", "FALSE", "false", "False" mean false, anything else nothing.
std::optional<bool> ParseProtectionWord(std::string_view word);

// What is wrong with the "resData" of a "contact.info" answer, or nothing: it must be an
// object holding a "contact" object whose required members are texts and whose optional
// members ("org", "sp", "fax", "remarks") are texts when present (null counts as absent).
std::optional<std::string> CheckContactInfo(const nlohmann::json& res_data);

}  // namespace zarvo::internal::resource
