// The resource author's view of one resource instance during a callback: reading merges
// what the callback wrote over the plan (during create and update) over the prior state;
// writing converts dynamic values to the attribute's type. This is the only thing a
// resource callback sees of Terraform's values.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tfplugin/result.h"
#include "tfplugin/schema.h"
#include "tfplugin/value.h"

namespace tfplugin {

class ResourceData {
 public:
  // `schema` must outlive the data. `state` is the prior state (null when there is
  // none); `plan` is the planned value during create and update (or the configuration
  // for provider configuration and validation), and null otherwise.
  ResourceData(const Block* schema, Value state, Value plan);

  // A read of stored state: nothing counts as changed.
  static ResourceData ForRead(const Block* schema, Value state);
  // An import: no state yet, the import ID as the resource ID.
  static ResourceData ForImport(const Block* schema, std::string import_id);

  // The merged value of a top-level attribute; null when unknown or absent.
  Value Get(const std::string& key) const;
  // Typed reads: an absent or unknown attribute reads as its type's zero value.
  std::string GetString(const std::string& key) const;
  int64_t GetInt(const std::string& key) const;
  double GetFloat(const std::string& key) const;
  bool GetBool(const std::string& key) const;
  std::vector<std::string> GetStringList(const std::string& key) const;
  std::map<std::string, std::string> GetStringMap(const std::string& key) const;
  // The elements of a set or list of blocks, each an object value.
  std::vector<Value> GetBlocks(const std::string& key) const;

  // Present, known and not its type's zero value ("", 0, false, empty).
  bool IsSet(const std::string& key) const;
  // The planned value differs from the prior state's, absent values on either side
  // taking their type's zero value. Always false during a read.
  bool HasChange(const std::string& key) const;

  // Writes an attribute, converting the value to the attribute's type. JSON null clears
  // the attribute. On failure the attribute keeps its value, "[ERROR] setting state: ..."
  // goes to the process log, and the error is returned (callers may ignore it).
  Result<void, std::string> Set(const std::string& key, const nlohmann::json& value);
  Result<void, std::string> SetValue(const std::string& key, const Value& value);

  // The ID set in this callback, else the prior state's ("id" standing in).
  std::string Id() const;
  // Sets the resource ID and the "id" attribute; an empty ID means "no resource".
  void SetId(const std::string& id);

  // The resulting object for the host. Planned values that the callback did not write
  // stay; with `resolve_unknowns`, what is still unknown becomes null.
  Value State(bool resolve_unknowns) const;

  const Block& BlockSchema() const { return *schema_; }
  const Value& PriorState() const { return state_; }
  const Value& Planned() const { return plan_; }
  // Top-level attributes this callback wrote.
  const std::map<std::string, Value>& Written() const { return writes_; }

 private:
  Value Base(const std::string& key) const;

  const Block* schema_;
  Value state_;
  Value plan_;
  bool in_read_ = false;
  std::map<std::string, Value> writes_;
  std::optional<std::string> id_;
};

// Converts a dynamic JSON value to the attribute's value type: numbers into integers by
// truncation toward zero, lists into sets, objects into maps of texts or blocks; null
// gives the attribute's empty value. Fails on a value the type cannot take.
Result<Value, std::string> ConvertToAttribute(const Schema& schema, const nlohmann::json& value);

// The zero value of a type, as reads see absent attributes: "", 0, false, empty.
bool IsZeroValue(const Value& v);

}  // namespace tfplugin
