// The configuration an engine run works from: the *.tf.json files of one directory, in
// Terraform's JSON syntax, reduced to what realistic root modules of one provider use:
// variables, one provider block, resources, outputs. Strings are templates whose
// interpolations refer to variables (var.NAME) or to other resources' attributes
// (TYPE.NAME.ATTR); those references give the order in which resources are processed.
// Evaluation turns a body into a typed value for a schema: references resolve through a
// scope, unknown values propagate, and values derived from sensitive variables or
// sensitive attributes carry that mark to the paths they end up in.
#pragma once

#include <compare>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tfhost/checks.h"
#include "tfhost/launcher.h"
#include "tfplugin/value.h"

namespace tfhost {

// A resource instance's address, "zarvo_domain.demo".
struct Address {
  std::string type;
  std::string name;
  std::string ToString() const { return type + "." + name; }
  auto operator<=>(const Address&) const = default;
};
std::optional<Address> ParseAddress(std::string_view text);

// One step after the head of a reference: an attribute or map key, or a list index.
struct Step {
  std::string key;
  std::optional<int64_t> index;
  bool operator==(const Step&) const = default;
};

struct Reference {
  enum class Kind { Variable, Resource };
  Kind kind = Kind::Variable;
  std::string variable;     // Variable: its name
  Address resource;         // Resource: the instance referred to
  std::vector<Step> steps;  // what follows the head: attribute names, keys, indexes
  std::string ToString() const;
};

// A string split at its interpolations: literal text, and a reference after each part
// that has one.
struct TemplatePart {
  std::string literal;
  std::optional<Reference> reference;
};
struct Template {
  std::vector<TemplatePart> parts;
  // The string is exactly one "${...}": its value keeps the expression's own type.
  bool IsSingleExpression() const;
};
Result<Template> ParseTemplate(std::string_view text);

struct Variable {
  std::string name;
  std::optional<tfplugin::Type> type;  // none: any type
  std::optional<nlohmann::json> default_value;
  bool sensitive = false;
  std::string description;
};

struct ResourceConfig {
  Address address;
  nlohmann::json body;  // without meta-arguments
  std::set<Address> dependencies;
  std::string file;
};

struct OutputConfig {
  std::string name;
  nlohmann::json value;
  bool sensitive = false;
  std::string description;
  std::set<Address> dependencies;
};

struct Configuration {
  std::map<std::string, Variable> variables;
  std::string provider_name;  // empty without a provider block
  nlohmann::json provider_body = nlohmann::json::object();
  std::map<Address, ResourceConfig> resources;
  std::map<std::string, OutputConfig> outputs;
};

// Reads every *.tf.json file directly in `dir`, in name order.
Result<Configuration> LoadDirectory(const std::filesystem::path& dir);
// The same from texts: (file name, contents) pairs.
Result<Configuration> ParseFiles(const std::vector<std::pair<std::string, std::string>>& files);

// Resources so that each comes after everything it depends on; among resources free to
// go, the smallest address first. A cycle is an error naming its members.
Result<std::vector<Address>> TopologicalOrder(const std::map<Address, std::set<Address>>& deps);
Result<std::vector<Address>> ApplyOrder(const Configuration& config);

// A value with the mark that it derives from something sensitive.
struct Marked {
  tfplugin::Value value;
  bool sensitive = false;
};
using VariableValues = std::map<std::string, Marked>;

// Reads one variable, as the environment would: nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
EnvLookup ProcessEnvironment();

// Every declared variable's value: from `assigned` (-var NAME=VALUE, later ones winning),
// then TF_VAR_NAME, then the default. Values are converted to the declared type.
Result<VariableValues> ResolveVariables(
    const Configuration& config, const std::vector<std::pair<std::string, std::string>>& assigned,
    const EnvLookup& env);

// What a reference to a resource sees: its object (planned or applied) and the paths of
// its sensitive attributes ("password", "contacts.admin").
struct ResourceObject {
  tfplugin::Value value;
  std::set<std::string> sensitive_paths;
};

struct Scope {
  const VariableValues* variables = nullptr;
  // The object of a resource; null when it has none to offer.
  std::function<const ResourceObject*(const Address&)> resource;
};

// A body evaluated for a schema: the object value and the paths (attribute names joined
// by dots, collection indexes left out) whose values are sensitive.
struct EvaluatedBody {
  tfplugin::Value value;
  std::set<std::string> sensitive_paths;
};
Result<EvaluatedBody> EvaluateBody(const nlohmann::json& body, const WireBlock& schema,
                                   const Scope& scope);

// An expression without a schema (an output's value): literals take the type JSON gives
// them, references their own.
Result<Marked> EvaluateExpression(const nlohmann::json& expr, const Scope& scope);

// A value converted to `want` the way Terraform converts (a string "10" to a number, a
// number to a string, a list to a set, ...); unknown and null stay so.
Result<tfplugin::Value> Convert(const tfplugin::Value& v, const tfplugin::Type& want);

// "string", "number", "list of string", ... for messages.
std::string TypeName(const tfplugin::Type& t);

}  // namespace tfhost
