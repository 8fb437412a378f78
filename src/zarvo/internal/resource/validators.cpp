#include "zarvo/internal/resource/validators.h"

namespace zarvo::internal::resource {

namespace {

constexpr size_t kMaxRemarksBytes = 255;

// Validators run on known, non-null values; anything else is checked once it is known.
bool IsKnownString(const tfplugin::Value& v) {
  return v.IsKnown() && !v.IsNull() && v.type().kind() == tfplugin::Type::Kind::String;
}

}  // namespace

const std::vector<std::string> validRenewalModes = {"AUTORENEW", "AUTODELETE", "AUTOEXPIRE"};
const std::vector<std::string> validContactTypes = {"ORG", "PERSON", "ROLE"};

tfplugin::ValidateFunc validateRenewalMode() {
  return tfplugin::ValidateStringInList(validRenewalModes, "Invalid contact type");
}

tfplugin::ValidateFunc validateContactType() {
  return tfplugin::ValidateStringInList(validContactTypes, "Invalid contact type");
}

tfplugin::Diagnostics validateCountryCode(const tfplugin::Value& value,
                                          const tfplugin::AttributePath& path) {
  if (!IsKnownString(value)) return {};
  const std::string& code = value.AsString();
  if (code.size() == 2) return {};
  return {tfplugin::ErrorDiag("Could not validate country code",
                              "Expected a two digit country code, got '" + code + "' with (" +
                                  std::to_string(code.size()) + ") digits",
                              path)};
}

tfplugin::Diagnostics validateRemarks(const tfplugin::Value& value,
                                      const tfplugin::AttributePath& path) {
  if (!IsKnownString(value)) return {};
  if (value.AsString().size() <= kMaxRemarksBytes) return {};
  return {
      tfplugin::ErrorDiag("Remarks is too long", "Maximum allowed length is 255 characters", path)};
}

}  // namespace zarvo::internal::resource
