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
        // A key need not be valid UTF-8; the text shows its bad bytes as U+FFFD.
        s += '[' +
             nlohmann::json(step.name).dump(-1, ' ', false,
                                            nlohmann::json::error_handler_t::replace) +
             ']';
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
