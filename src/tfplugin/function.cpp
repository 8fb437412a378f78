#include "tfplugin/function.h"

#include <set>

namespace tfplugin {

namespace {

// What a configuration can write after provider::<provider>:: and what the documentation
// shows as a parameter: lower case letters, digits and underscores, not starting with a
// digit.
bool IsIdentifier(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
}

}  // namespace

Diagnostics ValidateFunction(const std::string& name, const Function& f) {
  Diagnostics diags;
  auto bad = [&](const std::string& why) {
    diags.push_back(ErrorDiag("Invalid function definition", "function \"" + name + "\": " + why));
  };
  if (!IsIdentifier(name)) {
    bad("names must be lower case letters, digits and underscores, not starting with a digit");
  }
  if (!f.impl) bad("it has no callback");
  std::set<std::string> seen;
  for (size_t i = 0; i < f.parameters.size(); ++i) {
    const std::string& p = f.parameters[i].name;
    if (!IsIdentifier(p)) {
      bad("parameter " + std::to_string(i) + " (\"" + p +
          "\"): names must be lower case letters, digits and underscores, not starting with a "
          "digit");
    } else if (!seen.insert(p).second) {
      bad("parameter \"" + p + "\" is declared twice");
    }
  }
  return diags;
}

}  // namespace tfplugin
