// Terraform's type system as the plugin protocol carries it: types (string, number, bool,
// list, set, map, object) and values that are null, unknown or known. Values compare by
// content; sets keep their elements unique and in one canonical order, so two sets with
// the same members are equal however they were built.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tfplugin {

class Type {
 public:
  enum class Kind { String, Number, Bool, List, Set, Map, Object };

  static Type String() { return Type(Kind::String); }
  static Type Number() { return Type(Kind::Number); }
  static Type Bool() { return Type(Kind::Bool); }
  static Type List(Type elem);
  static Type Set(Type elem);
  static Type Map(Type elem);
  static Type Object(std::map<std::string, Type> attrs);

  Type() : Type(Kind::String) {}

  Kind kind() const { return kind_; }
  bool IsPrimitive() const { return kind_ <= Kind::Bool; }
  bool IsCollection() const { return kind_ == Kind::List || kind_ == Kind::Set || kind_ == Kind::Map; }
  // Element type of a list, set or map.
  const Type& Elem() const { return *elem_; }
  // Attribute types of an object.
  const std::map<std::string, Type>& Attrs() const { return *attrs_; }

  // The JSON text of the type as schemas carry it: "string", ["set","string"], ...
  std::string ToJson() const;
  static std::optional<Type> FromJson(const std::string& json);

  bool operator==(const Type& o) const;
  bool operator!=(const Type& o) const { return !(*this == o); }

  // "string", "number", "bool", "list", "set", "map" or "object", for messages.
  static const char* KindName(Kind kind);

 private:
  explicit Type(Kind k) : kind_(k) {}
  Kind kind_;
  std::shared_ptr<const Type> elem_;
  std::shared_ptr<const std::map<std::string, Type>> attrs_;
};

// A number as Terraform exchanges it: integers are kept exact within 64 bits, anything
// else as a double. Equality is by numeric value, so 1 == 1.0.
class Number {
 public:
  Number() = default;
  static Number Int(int64_t v) { Number n; n.is_int_ = true; n.i_ = v; n.d_ = static_cast<double>(v); return n; }
  static Number Float(double v);
  // Parses a decimal text as the host sends numbers that msgpack cannot hold exactly.
  static std::optional<Number> Parse(const std::string& text);

  bool IsInt() const { return is_int_; }
  int64_t AsInt() const { return i_; }
  double AsDouble() const { return d_; }
  // Truncated toward zero and clamped to the int64 range.
  int64_t TruncatedInt() const;
  std::string ToString() const;

  bool operator==(const Number& o) const;
  bool operator<(const Number& o) const;

 private:
  bool is_int_ = true;
  int64_t i_ = 0;
  double d_ = 0;
};

class Value {
 public:
  using List = std::vector<Value>;
  using Map = std::map<std::string, Value>;

  // A null string; mostly a placeholder before assignment.
  Value() = default;

  static Value Null(Type t);
  static Value Unknown(Type t);
  static Value String(std::string s);
  static Value Num(Number n);
  static Value Int(int64_t v) { return Num(Number::Int(v)); }
  static Value Bool(bool b);
  static Value ListOf(Type elem, List elems);
  // Duplicates merge and the order becomes canonical.
  static Value SetOf(Type elem, List elems);
  static Value MapOf(Type elem, Map elems);
  // An object of the given type; attributes missing from `attrs` become null.
  static Value ObjectOf(const Type& t, Map attrs);

  const Type& type() const { return type_; }
  bool IsNull() const { return state_ == State::Null; }
  bool IsKnown() const { return state_ != State::Unknown; }
  // Known, and every nested element or attribute known too.
  bool IsWhollyKnown() const;

  // Accessors for known, non-null values of the matching kind.
  const std::string& AsString() const { return std::get<std::string>(data_); }
  const Number& AsNumber() const { return std::get<Number>(data_); }
  bool AsBool() const { return std::get<bool>(data_); }
  // Elements of a list or set.
  const List& Elements() const { return std::get<List>(data_); }
  // Elements of a map or attributes of an object.
  const Map& Entries() const { return std::get<Map>(data_); }
  // One attribute of an object (null, or unknown, of the attribute type when the object
  // itself is null or unknown); nothing when the type has no such attribute.
  std::optional<Value> Attr(const std::string& name) const;
  // Length of a known collection; 0 for null.
  size_t Length() const;

  // Replaces one attribute of a known object.
  void SetAttr(const std::string& name, Value v);

  bool operator==(const Value& o) const;
  bool operator!=(const Value& o) const { return !(*this == o); }
  // A total order used for canonical set order.
  static int Compare(const Value& a, const Value& b);

  // Short text for messages and tests: "null", "(unknown)", "\"x\"", "[...]", "{...}".
  std::string DebugString() const;

 private:
  enum class State : uint8_t { Null, Unknown, Known };
  Type type_;
  State state_ = State::Null;
  std::variant<std::monostate, std::string, Number, bool, List, Map> data_;
};

}  // namespace tfplugin
