/*
 * Maps the author's schema onto value types. Int and Float share Number, a block becomes an object
 * type keyed by attribute name, and a list or set of blocks carries that object type as its
 * element. It also supplies the enumerated-text validator.
 */
#include "tfplugin/schema.h"

namespace tfplugin {

// Int and Float both become Number, and List, Set and Map, which have no primitive form, fall back
// to String.
Type PrimitiveType(ValueType t) {
  switch (t) {
    case ValueType::String: return Type::String();
    case ValueType::Int:
    case ValueType::Float: return Type::Number();
    case ValueType::Bool: return Type::Bool();
    default: return Type::String();
  }
}

Schema Schema::SetOf(ValueType elem) {
  Schema s = Of(ValueType::Set);
  s.elem_type = elem;
  return s;
}

Schema Schema::ListOf(ValueType elem) {
  Schema s = Of(ValueType::List);
  s.elem_type = elem;
  return s;
}

Schema Schema::MapOf(ValueType elem) {
  Schema s = Of(ValueType::Map);
  s.elem_type = elem;
  return s;
}

Schema Schema::SetOfBlocks(Block block) {
  Schema s = Of(ValueType::Set);
  s.elem_block = std::make_shared<const Block>(std::move(block));
  return s;
}

Schema Schema::ListOfBlocks(Block block) {
  Schema s = Of(ValueType::List);
  s.elem_block = std::make_shared<const Block>(std::move(block));
  return s;
}

Type Schema::ValueTypeOf() const {
  switch (type) {
    case ValueType::List:
      // A nested block takes precedence over elem_type; the Map case never looks at elem_block, so
      // map values are always primitive.
      return Type::List(elem_block ? elem_block->ObjectType() : PrimitiveType(elem_type));
    case ValueType::Set:
      return Type::Set(elem_block ? elem_block->ObjectType() : PrimitiveType(elem_type));
    case ValueType::Map:
      return Type::Map(PrimitiveType(elem_type));
    default:
      return PrimitiveType(type);
  }
}

// A linear search in declaration order: the first attribute with the name wins, and nullptr means
// the block has no such attribute.
const Schema* Block::Find(const std::string& name) const {
  for (const auto& [n, s] : attributes) {
    if (n == name) return &s;
  }
  return nullptr;
}

Type Block::ObjectType() const {
  std::map<std::string, Type> attrs;
  // emplace keeps the first of two attributes that share a name, and the std::map orders the
  // object's attributes by name rather than by declaration.
  for (const auto& [n, s] : attributes) attrs.emplace(n, s.ValueTypeOf());
  return Type::Object(std::move(attrs));
}

std::string JoinStrings(const std::vector<std::string>& items, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

ValidateFunc ValidateStringInList(std::vector<std::string> allowed, std::string summary) {
  return [allowed = std::move(allowed), summary = std::move(summary)](
             const Value& v, const AttributePath& path) -> Diagnostics {
    // Null, unknown and non-text values produce no diagnostics here.
    if (v.IsNull() || !v.IsKnown() || v.type().kind() != Type::Kind::String) return {};
    for (const auto& a : allowed) {
      if (v.AsString() == a) return {};
    }
    // With allowed {"a", "b"} and the value "c", the detail reads "Must be one of: a, b".
    return {ErrorDiag(summary, "Must be one of: " + JoinStrings(allowed, ", "), path)};
  };
}

}  // namespace tfplugin
