// Diagnostics: how every failure, and every warning, reaches the host. A callback returns
// a list of them; the host shows each with its summary, detail and, where one is
// attached, the attribute it concerns.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tfplugin {

// One step of a path into a value: an attribute name, a map key or a list index.
struct PathStep {
  enum class Kind { Attribute, Key, Index };
  Kind kind = Kind::Attribute;
  std::string name;  // attribute name or map key
  int64_t index = 0;

  static PathStep Attr(std::string n) { return {Kind::Attribute, std::move(n), 0}; }
  static PathStep Key(std::string k) { return {Kind::Key, std::move(k), 0}; }
  static PathStep Index(int64_t i) { return {Kind::Index, {}, i}; }
  bool operator==(const PathStep&) const = default;
};

using AttributePath = std::vector<PathStep>;

// "a.b[\"k\"][0]", for messages.
std::string PathString(const AttributePath& path);

enum class Severity { Error, Warning };

struct Diagnostic {
  Severity severity = Severity::Error;
  std::string summary;
  std::string detail;
  AttributePath path;  // empty: not tied to an attribute
};

using Diagnostics = std::vector<Diagnostic>;

inline Diagnostic ErrorDiag(std::string summary, std::string detail = {}, AttributePath path = {}) {
  return {Severity::Error, std::move(summary), std::move(detail), std::move(path)};
}
inline Diagnostic WarningDiag(std::string summary, std::string detail = {}, AttributePath path = {}) {
  return {Severity::Warning, std::move(summary), std::move(detail), std::move(path)};
}

bool HasError(const Diagnostics& diags);
inline void Append(Diagnostics& to, const Diagnostics& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace tfplugin
