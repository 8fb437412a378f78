#include "tfplugin/diagnostics.h"

#include <nlohmann/json.hpp>

namespace tfplugin {

std::string PathString(const AttributePath& path) {
  std::string s;
  for (const auto& step : path) {
    switch (step.kind) {
      case PathStep::Kind::Attribute:
        if (!s.empty()) s += '.';
        s += step.name;
        break;
      case PathStep::Kind::Key:
        s += '[' + nlohmann::json(step.name).dump() + ']';
        break;
      case PathStep::Kind::Index:
        s += '[' + std::to_string(step.index) + ']';
        break;
    }
  }
  return s;
}

bool HasError(const Diagnostics& diags) {
  for (const auto& d : diags) {
    if (d.severity == Severity::Error) return true;
  }
  return false;
}

}  // namespace tfplugin
