#include "tfplugin/value.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tfplugin {

// ---- Type ----

Type Type::List(Type elem) {
  Type t(Kind::List);
  t.elem_ = std::make_shared<const Type>(std::move(elem));
  return t;
}

Type Type::Set(Type elem) {
  Type t(Kind::Set);
  t.elem_ = std::make_shared<const Type>(std::move(elem));
  return t;
}

Type Type::Map(Type elem) {
  Type t(Kind::Map);
  t.elem_ = std::make_shared<const Type>(std::move(elem));
  return t;
}

Type Type::Object(std::map<std::string, Type> attrs) {
  Type t(Kind::Object);
  t.attrs_ = std::make_shared<const std::map<std::string, Type>>(std::move(attrs));
  return t;
}

bool Type::operator==(const Type& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::List:
    case Kind::Set:
    case Kind::Map:
      return elem_ == o.elem_ || *elem_ == *o.elem_;
    case Kind::Object:
      return attrs_ == o.attrs_ || *attrs_ == *o.attrs_;
    default:
      return true;
  }
}

namespace {

nlohmann::json TypeToJson(const Type& t) {
  switch (t.kind()) {
    case Type::Kind::String: return "string";
    case Type::Kind::Number: return "number";
    case Type::Kind::Bool: return "bool";
    case Type::Kind::List: return nlohmann::json::array({"list", TypeToJson(t.Elem())});
    case Type::Kind::Set: return nlohmann::json::array({"set", TypeToJson(t.Elem())});
    case Type::Kind::Map: return nlohmann::json::array({"map", TypeToJson(t.Elem())});
    case Type::Kind::Object: {
      nlohmann::json attrs = nlohmann::json::object();
      for (const auto& [k, v] : t.Attrs()) attrs[k] = TypeToJson(v);
      return nlohmann::json::array({"object", attrs});
    }
  }
  return "string";
}

std::optional<Type> TypeFromJson(const nlohmann::json& j) {
  if (j.is_string()) {
    auto s = j.get<std::string>();
    if (s == "string") return Type::String();
    if (s == "number") return Type::Number();
    if (s == "bool") return Type::Bool();
    return std::nullopt;
  }
  if (!j.is_array() || j.size() < 2 || !j[0].is_string()) return std::nullopt;
  auto k = j[0].get<std::string>();
  if (k == "object") {
    if (!j[1].is_object()) return std::nullopt;
    std::map<std::string, Type> attrs;
    for (const auto& [name, sub] : j[1].items()) {
      auto t = TypeFromJson(sub);
      if (!t) return std::nullopt;
      attrs.emplace(name, *t);
    }
    return Type::Object(std::move(attrs));
  }
  auto elem = TypeFromJson(j[1]);
  if (!elem) return std::nullopt;
  if (k == "list") return Type::List(*elem);
  if (k == "set") return Type::Set(*elem);
  if (k == "map") return Type::Map(*elem);
  return std::nullopt;
}

}  // namespace

std::string Type::ToJson() const { return TypeToJson(*this).dump(); }

const char* Type::KindName(Kind kind) {
  switch (kind) {
    case Kind::String:
      return "string";
    case Kind::Number:
      return "number";
    case Kind::Bool:
      return "bool";
    case Kind::List:
      return "list";
    case Kind::Set:
      return "set";
    case Kind::Map:
      return "map";
    case Kind::Object:
      return "object";
  }
  return "value";
}

std::optional<Type> Type::FromJson(const std::string& json) {
  auto j = nlohmann::json::parse(json, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return TypeFromJson(j);
}

// ---- Number ----

Number Number::Float(double v) {
  // Whole numbers within the exact int64 range are kept as integers so that they
  // compare and print as the host writes them.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.2e18) {
    return Int(static_cast<int64_t>(v));
  }
  Number n;
  n.is_int_ = false;
  n.d_ = v;
  n.i_ = 0;
  return n;
}

namespace {

// A plain decimal: optional sign, digits with an optional fraction, optional exponent.
// strtod alone would also take hex, "inf", "nan" and leading blanks, none of which the
// host ever sends as a number.
bool IsDecimalText(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == t.size();
}

// Exact comparison of an integer with a non-NaN double: converting the integer to double
// would round above 2^53 and make distinct integers equal to the same double, which breaks
// the ordering sets are sorted by.
int CompareIntDouble(int64_t i, double d) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (d >= kTwoTo63) return -1;
  if (d < -kTwoTo63) return 1;
  double whole = std::trunc(d);
  auto wi = static_cast<int64_t>(whole);
  if (i != wi) return i < wi ? -1 : 1;
  double frac = d - whole;
  return frac > 0 ? -1 : (frac < 0 ? 1 : 0);
}

}  // namespace

std::optional<Number> Number::Parse(const std::string& text) {
  if (!IsDecimalText(text)) return std::nullopt;
  std::string_view t = text;
  if (t.front() == '+') t.remove_prefix(1);
  const char* end = t.data() + t.size();
  // Integers first, to keep 64-bit precision.
  int64_t iv = 0;
  auto ir = std::from_chars(t.data(), end, iv);
  if (ir.ec == std::errc() && ir.ptr == end) return Int(iv);
  double d = 0;
  auto dr = std::from_chars(t.data(), end, d);
  if (dr.ec == std::errc::result_out_of_range) {
    // Beyond the double range: strtod saturates to infinity or zero, which is the best
    // a double can do. The text is a validated plain decimal, so strtod reads all of it.
    d = std::strtod(std::string(t).c_str(), nullptr);
  } else if (dr.ec != std::errc() || dr.ptr != end) {
    return std::nullopt;
  }
  return Float(d);
}

int64_t Number::TruncatedInt() const {
  if (is_int_) return i_;
  if (std::isnan(d_)) return 0;
  double t = std::trunc(d_);
  if (t >= 9.223372036854775807e18) return std::numeric_limits<int64_t>::max();
  if (t <= -9.223372036854775808e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(t);
}

std::string Number::ToString() const {
  if (is_int_) return std::to_string(i_);
  return nlohmann::json(d_).dump();
}

bool Number::operator==(const Number& o) const {
  if (is_int_ && o.is_int_) return i_ == o.i_;
  if (is_int_ && !std::isnan(o.d_)) return CompareIntDouble(i_, o.d_) == 0;
  if (o.is_int_ && !std::isnan(d_)) return CompareIntDouble(o.i_, d_) == 0;
  return d_ == o.d_;
}

bool Number::operator<(const Number& o) const {
  if (is_int_ && o.is_int_) return i_ < o.i_;
  if (is_int_ && !std::isnan(o.d_)) return CompareIntDouble(i_, o.d_) < 0;
  if (o.is_int_ && !std::isnan(d_)) return CompareIntDouble(o.i_, d_) > 0;
  return d_ < o.d_;
}

// ---- Value ----

Value Value::Null(Type t) {
  Value v;
  v.type_ = std::move(t);
  v.state_ = State::Null;
  return v;
}

Value Value::Unknown(Type t) {
  Value v;
  v.type_ = std::move(t);
  v.state_ = State::Unknown;
  return v;
}

Value Value::String(std::string s) {
  Value v;
  v.type_ = Type::String();
  v.state_ = State::Known;
  v.data_ = std::move(s);
  return v;
}

Value Value::Num(Number n) {
  Value v;
  v.type_ = Type::Number();
  v.state_ = State::Known;
  v.data_ = n;
  return v;
}

Value Value::Bool(bool b) {
  Value v;
  v.type_ = Type::Bool();
  v.state_ = State::Known;
  v.data_ = b;
  return v;
}

Value Value::ListOf(Type elem, List elems) {
  Value v;
  v.type_ = Type::List(std::move(elem));
  v.state_ = State::Known;
  v.data_ = std::move(elems);
  return v;
}

Value Value::SetOf(Type elem, List elems) {
  std::stable_sort(elems.begin(), elems.end(),
                   [](const Value& a, const Value& b) { return Compare(a, b) < 0; });
  // Elements that are not wholly known never merge: two unknowns may turn out to differ,
  // and merging them would plan fewer elements than the configuration holds.
  elems.erase(std::unique(elems.begin(), elems.end(),
                          [](const Value& a, const Value& b) {
                            return a.IsWhollyKnown() && b.IsWhollyKnown() && Compare(a, b) == 0;
                          }),
              elems.end());
  Value v;
  v.type_ = Type::Set(std::move(elem));
  v.state_ = State::Known;
  v.data_ = std::move(elems);
  return v;
}

Value Value::MapOf(Type elem, Map elems) {
  Value v;
  v.type_ = Type::Map(std::move(elem));
  v.state_ = State::Known;
  v.data_ = std::move(elems);
  return v;
}

Value Value::ObjectOf(const Type& t, Map attrs) {
  Map full;
  for (const auto& [name, at] : t.Attrs()) {
    auto it = attrs.find(name);
    full.emplace(name, it != attrs.end() ? std::move(it->second) : Null(at));
  }
  Value v;
  v.type_ = t;
  v.state_ = State::Known;
  v.data_ = std::move(full);
  return v;
}

bool Value::IsWhollyKnown() const {
  if (state_ == State::Unknown) return false;
  if (state_ == State::Null) return true;
  if (auto* l = std::get_if<List>(&data_)) {
    for (const auto& e : *l) {
      if (!e.IsWhollyKnown()) return false;
    }
  } else if (auto* m = std::get_if<Map>(&data_)) {
    for (const auto& [k, e] : *m) {
      if (!e.IsWhollyKnown()) return false;
    }
  }
  return true;
}

std::optional<Value> Value::Attr(const std::string& name) const {
  if (type_.kind() != Type::Kind::Object) return std::nullopt;
  auto at = type_.Attrs().find(name);
  if (at == type_.Attrs().end()) return std::nullopt;
  if (state_ == State::Known) return std::get<Map>(data_).at(name);
  return state_ == State::Null ? Null(at->second) : Unknown(at->second);
}

size_t Value::Length() const {
  if (state_ != State::Known) return 0;
  if (auto* l = std::get_if<List>(&data_)) return l->size();
  if (auto* m = std::get_if<Map>(&data_)) return m->size();
  return 0;
}

void Value::SetAttr(const std::string& name, Value v) {
  if (state_ != State::Known || type_.kind() != Type::Kind::Object) return;
  auto& m = std::get<Map>(data_);
  auto it = m.find(name);
  if (it != m.end()) it->second = std::move(v);
}

int Value::Compare(const Value& a, const Value& b) {
  if (a.state_ != b.state_) return a.state_ < b.state_ ? -1 : 1;
  if (a.state_ != State::Known) return 0;
  if (a.data_.index() != b.data_.index()) return a.data_.index() < b.data_.index() ? -1 : 1;
  switch (a.data_.index()) {
    case 1: return a.AsString().compare(b.AsString()) < 0 ? -1 : (a.AsString() == b.AsString() ? 0 : 1);
    case 2: return a.AsNumber() == b.AsNumber() ? 0 : (a.AsNumber() < b.AsNumber() ? -1 : 1);
    case 3: return a.AsBool() == b.AsBool() ? 0 : (a.AsBool() ? 1 : -1);
    case 4: {
      const auto& x = a.Elements();
      const auto& y = b.Elements();
      for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        int c = Compare(x[i], y[i]);
        if (c != 0) return c;
      }
      return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
    }
    case 5: {
      const auto& x = a.Entries();
      const auto& y = b.Entries();
      auto i = x.begin();
      auto j = y.begin();
      for (; i != x.end() && j != y.end(); ++i, ++j) {
        if (i->first != j->first) return i->first < j->first ? -1 : 1;
        int c = Compare(i->second, j->second);
        if (c != 0) return c;
      }
      return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
    }
    default: return 0;
  }
}

bool Value::operator==(const Value& o) const {
  return type_ == o.type_ && Compare(*this, o) == 0;
}

std::string Value::DebugString() const {
  if (state_ == State::Null) return "null";
  if (state_ == State::Unknown) return "(unknown)";
  switch (data_.index()) {
    case 1: return nlohmann::json(AsString()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case 2: return AsNumber().ToString();
    case 3: return AsBool() ? "true" : "false";
    case 4: {
      std::string s = "[";
      for (const auto& e : Elements()) s += (s.size() > 1 ? "," : "") + e.DebugString();
      return s + "]";
    }
    case 5: {
      std::string s = "{";
      for (const auto& [k, e] : Entries()) s += (s.size() > 1 ? "," : "") + k + "=" + e.DebugString();
      return s + "}";
    }
    default: return "?";
  }
}

}  // namespace tfplugin
