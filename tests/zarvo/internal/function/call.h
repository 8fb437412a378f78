// Calling a provider function's callback as the framework does once the arguments have
// passed its checks, and reading the outcome in tests.
#pragma once

#include <string>
#include <vector>

#include "tfplugin/function.h"

namespace zarvo::internal::function::testing {

inline tfplugin::Value Num(double v) { return tfplugin::Value::Num(tfplugin::Number::Float(v)); }
inline tfplugin::Value Str(const std::string& s) { return tfplugin::Value::String(s); }

// The result as text ("\"x\"" for a string, "42" for a number), or "error at <argument>:
// <text>" (argument "-" when the error names none), so that a table can hold both.
inline std::string Outcome(const tfplugin::Function& f, const std::vector<tfplugin::Value>& args) {
  auto r = f.impl(args);
  if (r && r->type() != f.return_type) return "result of type " + r->type().ToJson();
  if (r) return r->DebugString();
  const auto& e = r.error();
  return "error at " + (e.argument ? std::to_string(*e.argument) : std::string("-")) + ": " +
         e.text;
}

}  // namespace zarvo::internal::function::testing
