// The schema model a resource author writes: attributes with their value type, presence
// flags, default, validators and documentation, and blocks of attributes. From it the
// framework derives the object type of a resource's values and the schema sent to the
// host (where a default makes an attribute optional and computed, so that the planned
// default passes the host's strict plan checks).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tfplugin/diagnostics.h"
#include "tfplugin/value.h"

namespace tfplugin {

enum class ValueType { String, Int, Float, Bool, List, Set, Map };

// Runs on a known, non-null configured value; returns diagnostics carrying `path`.
using ValidateFunc = std::function<Diagnostics(const Value& value, const AttributePath& path)>;

struct Block;

struct Schema {
  ValueType type = ValueType::String;
  bool required = false;
  bool optional = false;
  bool computed = false;
  bool force_new = false;
  bool sensitive = false;
  std::optional<Value> default_value;
  std::string description;
  int min_items = 0;
  int max_items = 0;  // 0: unlimited
  // Element of a list, set or map: a primitive type, or a nested block.
  ValueType elem_type = ValueType::String;
  std::shared_ptr<const Block> elem_block;
  std::vector<ValidateFunc> validators;

  // Builders, so that a schema reads like its documentation.
  static Schema String() { return Of(ValueType::String); }
  static Schema Int() { return Of(ValueType::Int); }
  static Schema Float() { return Of(ValueType::Float); }
  static Schema Bool() { return Of(ValueType::Bool); }
  static Schema SetOf(ValueType elem);
  static Schema ListOf(ValueType elem);
  static Schema MapOf(ValueType elem);
  static Schema SetOfBlocks(Block block);
  static Schema ListOfBlocks(Block block);

  Schema& Required() { required = true; return *this; }
  Schema& Optional() { optional = true; return *this; }
  Schema& Computed() { computed = true; return *this; }
  Schema& ForceNew() { force_new = true; return *this; }
  Schema& Sensitive() { sensitive = true; return *this; }
  Schema& Default(Value v) { default_value = std::move(v); return *this; }
  Schema& Description(std::string d) { description = std::move(d); return *this; }
  Schema& MinItems(int n) { min_items = n; return *this; }
  Schema& MaxItems(int n) { max_items = n; return *this; }
  Schema& Validate(ValidateFunc f) { validators.push_back(std::move(f)); return *this; }

  bool IsBlock() const { return elem_block != nullptr; }
  // The value type of the attribute in the resource's object.
  Type ValueTypeOf() const;
  // What the host is told: a default makes the attribute optional and computed.
  bool WireOptional() const { return optional || (default_value.has_value() && !required); }
  bool WireComputed() const { return computed || default_value.has_value(); }

 private:
  static Schema Of(ValueType t) { Schema s; s.type = t; return s; }
};

struct Block {
  std::vector<std::pair<std::string, Schema>> attributes;  // in declaration order

  Block() = default;
  Block(std::initializer_list<std::pair<std::string, Schema>> attrs) : attributes(attrs) {}

  const Schema* Find(const std::string& name) const;
  // The object type of a value of this block.
  Type ObjectType() const;
};

Type PrimitiveType(ValueType t);

// The enumerated-value validator: accepts a text equal, byte for byte, to one of
// `allowed`; otherwise one error with `summary` and "Must be one of: " followed by the
// list joined with ", ", at the attribute's path.
ValidateFunc ValidateStringInList(std::vector<std::string> allowed, std::string summary);

std::string JoinStrings(const std::vector<std::string>& items, const std::string& sep);

}  // namespace tfplugin
