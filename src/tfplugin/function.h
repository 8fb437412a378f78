// Provider functions as an author writes them: named, typed parameters, a return type,
// documentation, and a pure callback from argument values to a result. Terraform calls
// them as provider::<provider>::<name>(...) on a provider it has not configured, so a
// callback gets no meta value and no context: it computes from its arguments alone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tfplugin/diagnostics.h"
#include "tfplugin/result.h"
#include "tfplugin/value.h"

namespace tfplugin {

// Why a call failed. With `argument` set, Terraform points the message at that argument
// (counted from 0) in the configuration.
struct FunctionError {
  std::string text;
  std::optional<int64_t> argument;

  static FunctionError At(size_t argument, std::string text) {
    return {std::move(text), static_cast<int64_t>(argument)};
  }
};

struct FunctionParameter {
  std::string name;
  Type type;
  std::string description;
  // When false the framework refuses a null argument before the callback runs, so the
  // callback may read every argument as known and non-null.
  bool allow_null = false;
};

// Arguments arrive in parameter order, each of its parameter's type and wholly known (the
// server's CallFunction refuses anything else before the callback runs).
using FunctionImpl = std::function<Result<Value, FunctionError>(const std::vector<Value>& args)>;

struct Function {
  std::vector<FunctionParameter> parameters;
  Type return_type;
  std::string summary;      // one line
  std::string description;  // the whole story, in Markdown
  FunctionImpl impl;
};

// Mistakes in a definition (a name Terraform cannot call, unnamed or repeated
// parameters, no callback), found when the provider starts rather than at the first call.
Diagnostics ValidateFunction(const std::string& name, const Function& f);

}  // namespace tfplugin
