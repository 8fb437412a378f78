// The validators of the domain and contact attributes, and the lists of the values the
// registrar accepts. Each validator takes a configured value and its path and returns at
// most one error diagnostic carrying that path.
#pragma once

#include <string>
#include <vector>

#include "tfplugin/diagnostics.h"
#include "tfplugin/schema.h"
#include "tfplugin/value.h"

namespace zarvo::internal::resource {

// What the registrar does when a domain's registration period ends, in the order the
// schema documents them.
extern const std::vector<std::string> validRenewalModes;
// The kinds of contact handle the registrar keeps.
extern const std::vector<std::string> validContactTypes;

// "renewal_mode" must be one of validRenewalModes. It reports the same summary as the
// contact type check, "Invalid contact type", which users already know from this field.
tfplugin::ValidateFunc validateRenewalMode();
// "type" must be one of validContactTypes.
tfplugin::ValidateFunc validateContactType();

// "country_code": exactly two bytes of UTF-8 text; letters and case are the registrar's
// business.
tfplugin::Diagnostics validateCountryCode(const tfplugin::Value& value,
                                          const tfplugin::AttributePath& path);
// "remarks": at most 255 bytes of UTF-8 text (the registrar counts bytes).
tfplugin::Diagnostics validateRemarks(const tfplugin::Value& value,
                                      const tfplugin::AttributePath& path);

}  // namespace zarvo::internal::resource
