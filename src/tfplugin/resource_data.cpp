#include "tfplugin/resource_data.h"

#include <cmath>

#include "tfplugin/log.h"

namespace tfplugin {

namespace {

const char* JsonTypeName(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "int";
    case nlohmann::json::value_t::number_float: return "float64";
    case nlohmann::json::value_t::array: return "list";
    case nlohmann::json::value_t::object: return "map";
    default: return "unknown";
  }
}

const char* ValueTypeName(ValueType t) {
  switch (t) {
    case ValueType::String: return "string";
    case ValueType::Int: return "int";
    case ValueType::Float: return "float";
    case ValueType::Bool: return "bool";
    case ValueType::List: return "list";
    case ValueType::Set: return "set";
    case ValueType::Map: return "map";
  }
  return "?";
}

std::string Unconvertible(ValueType want, const nlohmann::json& got) {
  return std::string("expected type '") + ValueTypeName(want) + "', got unconvertible type '" +
         JsonTypeName(got) + "', value: '" +
         got.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "'";
}

Result<Value, std::string> ConvertPrimitive(ValueType t, const nlohmann::json& j) {
  switch (t) {
    case ValueType::String:
      if (j.is_string()) return Value::String(j.get<std::string>());
      break;
    case ValueType::Int:
      if (j.is_number_integer() && !j.is_number_unsigned()) return Value::Int(j.get<int64_t>());
      if (j.is_number_unsigned()) {
        uint64_t u = j.get<uint64_t>();
        return Value::Int(u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u));
      }
      if (j.is_number_float()) return Value::Int(Number::Float(std::trunc(j.get<double>())).TruncatedInt());
      break;
    case ValueType::Float:
      if (j.is_number()) return Value::Num(Number::Float(j.get<double>()));
      break;
    case ValueType::Bool:
      if (j.is_boolean()) return Value::Bool(j.get<bool>());
      break;
    default:
      break;
  }
  return MakeUnexpected(Unconvertible(t, j));
}

Value EmptyOf(const Schema& s) {
  Type t = s.ValueTypeOf();
  switch (t.kind()) {
    case Type::Kind::List: return Value::ListOf(t.Elem(), {});
    case Type::Kind::Set: return Value::SetOf(t.Elem(), {});
    case Type::Kind::Map: return Value::MapOf(t.Elem(), {});
    default: return Value::Null(t);
  }
}

Result<Value, std::string> ConvertBlock(const Block& block, const nlohmann::json& j) {
  if (!j.is_object()) {
    return MakeUnexpected(std::string("expected a block (map), got unconvertible type '") +
                          JsonTypeName(j) + "'");
  }
  Value::Map attrs;
  for (const auto& [name, sub] : block.attributes) {
    auto it = j.find(name);
    auto v = ConvertToAttribute(sub, it == j.end() ? nlohmann::json() : *it);
    if (!v) return MakeUnexpected(name + ": " + v.error());
    attrs.emplace(name, std::move(*v));
  }
  return Value::ObjectOf(block.ObjectType(), std::move(attrs));
}

bool LooselyEqual(const Value& a, const Value& b) {
  bool az = a.IsNull() || IsZeroValue(a);
  bool bz = b.IsNull() || IsZeroValue(b);
  if (az || bz) return az && bz;
  return a == b;
}

}  // namespace

bool IsZeroValue(const Value& v) {
  if (v.IsNull()) return true;
  if (!v.IsKnown()) return false;
  switch (v.type().kind()) {
    case Type::Kind::String: return v.AsString().empty();
    case Type::Kind::Number: return v.AsNumber().AsDouble() == 0;
    case Type::Kind::Bool: return !v.AsBool();
    case Type::Kind::List:
    case Type::Kind::Set:
    case Type::Kind::Map: return v.Length() == 0;
    case Type::Kind::Object: return false;
  }
  return false;
}

Result<Value, std::string> ConvertToAttribute(const Schema& schema, const nlohmann::json& j) {
  if (j.is_null()) return EmptyOf(schema);
  Type t = schema.ValueTypeOf();
  switch (schema.type) {
    case ValueType::List:
    case ValueType::Set: {
      if (!j.is_array()) return MakeUnexpected(Unconvertible(schema.type, j));
      Value::List elems;
      for (const auto& e : j) {
        auto v = schema.elem_block ? ConvertBlock(*schema.elem_block, e)
                                   : ConvertPrimitive(schema.elem_type, e);
        if (!v) return MakeUnexpected(v.error());
        elems.push_back(std::move(*v));
      }
      return schema.type == ValueType::Set ? Value::SetOf(t.Elem(), std::move(elems))
                                           : Value::ListOf(t.Elem(), std::move(elems));
    }
    case ValueType::Map: {
      if (!j.is_object()) return MakeUnexpected(Unconvertible(schema.type, j));
      Value::Map elems;
      for (const auto& [k, e] : j.items()) {
        auto v = ConvertPrimitive(schema.elem_type, e);
        if (!v) return MakeUnexpected(k + ": " + v.error());
        elems.emplace(k, std::move(*v));
      }
      return Value::MapOf(t.Elem(), std::move(elems));
    }
    default:
      return ConvertPrimitive(schema.type, j);
  }
}

ResourceData::ResourceData(const Block* schema, Value state, Value plan)
    : schema_(schema), state_(std::move(state)), plan_(std::move(plan)) {}

ResourceData ResourceData::ForRead(const Block* schema, Value state) {
  Type t = schema->ObjectType();
  ResourceData d(schema, std::move(state), Value::Null(t));
  d.in_read_ = true;
  return d;
}

ResourceData ResourceData::ForImport(const Block* schema, std::string import_id) {
  Type t = schema->ObjectType();
  ResourceData d(schema, Value::Null(t), Value::Null(t));
  d.in_read_ = true;
  d.SetId(import_id);
  return d;
}

Value ResourceData::Base(const std::string& key) const {
  const Schema* s = schema_->Find(key);
  Type t = s ? s->ValueTypeOf() : Type::String();
  const Value& src = (!plan_.IsNull() && plan_.IsKnown()) ? plan_ : state_;
  if (src.IsNull() || !src.IsKnown()) return Value::Null(t);
  auto v = src.Attr(key);
  if (!v) return Value::Null(t);
  return std::move(*v);
}

Value ResourceData::Get(const std::string& key) const {
  auto w = writes_.find(key);
  Value v = w != writes_.end() ? w->second : Base(key);
  if (!v.IsKnown()) return Value::Null(v.type());
  return v;
}

std::string ResourceData::GetString(const std::string& key) const {
  Value v = Get(key);
  return (!v.IsNull() && v.type().kind() == Type::Kind::String) ? v.AsString() : std::string();
}

int64_t ResourceData::GetInt(const std::string& key) const {
  Value v = Get(key);
  return (!v.IsNull() && v.type().kind() == Type::Kind::Number) ? v.AsNumber().TruncatedInt() : 0;
}

double ResourceData::GetFloat(const std::string& key) const {
  Value v = Get(key);
  return (!v.IsNull() && v.type().kind() == Type::Kind::Number) ? v.AsNumber().AsDouble() : 0;
}

bool ResourceData::GetBool(const std::string& key) const {
  Value v = Get(key);
  return !v.IsNull() && v.type().kind() == Type::Kind::Bool && v.AsBool();
}

std::vector<std::string> ResourceData::GetStringList(const std::string& key) const {
  std::vector<std::string> out;
  Value v = Get(key);
  if (v.IsNull() || (v.type().kind() != Type::Kind::Set && v.type().kind() != Type::Kind::List)) {
    return out;
  }
  for (const auto& e : v.Elements()) {
    if (e.IsKnown() && !e.IsNull() && e.type().kind() == Type::Kind::String) {
      out.push_back(e.AsString());
    }
  }
  return out;
}

std::map<std::string, std::string> ResourceData::GetStringMap(const std::string& key) const {
  std::map<std::string, std::string> out;
  Value v = Get(key);
  if (v.IsNull() || v.type().kind() != Type::Kind::Map) return out;
  for (const auto& [k, e] : v.Entries()) {
    if (e.IsKnown() && !e.IsNull() && e.type().kind() == Type::Kind::String) out[k] = e.AsString();
  }
  return out;
}

std::vector<Value> ResourceData::GetBlocks(const std::string& key) const {
  Value v = Get(key);
  if (v.IsNull() || (v.type().kind() != Type::Kind::Set && v.type().kind() != Type::Kind::List)) {
    return {};
  }
  return v.Elements();
}

bool ResourceData::IsSet(const std::string& key) const {
  if (!schema_->Find(key)) return false;
  return !IsZeroValue(Get(key));
}

bool ResourceData::HasChange(const std::string& key) const {
  if (in_read_ || !schema_->Find(key)) return false;
  Value prior = state_.IsNull() || !state_.IsKnown() ? Value() : *state_.Attr(key);
  Value planned = Get(key);
  auto w = writes_.find(key);
  if (w == writes_.end() && !plan_.IsNull() && plan_.IsKnown()) {
    Value raw = *plan_.Attr(key);
    if (!raw.IsKnown()) return true;  // unknown until apply: it will change
  }
  return !LooselyEqual(prior, planned);
}

Result<void, std::string> ResourceData::SetValue(const std::string& key, const Value& value) {
  const Schema* s = schema_->Find(key);
  std::string err;
  if (!s) {
    err = "Invalid address to set: []string{\"" + key + "\"}";
  } else if (value.type() != s->ValueTypeOf()) {
    err = key + ": value of type " + value.type().ToJson() + " does not fit the attribute type " +
          s->ValueTypeOf().ToJson();
  }
  if (!err.empty()) {
    log::StdLog("[ERROR] setting state: " + err);
    return MakeUnexpected(err);
  }
  // A zero value does not replace an absent one: the registrar reporting "" or an empty
  // list for something the configuration leaves out is not a difference. Where the
  // attribute has a default, the plan fills it in, so the value is kept as it is.
  Value base = Base(key);
  if (base.IsNull() && IsZeroValue(value) && !s->default_value) {
    writes_[key] = Value::Null(value.type());
  } else {
    writes_[key] = value;
  }
  return {};
}

Result<void, std::string> ResourceData::Set(const std::string& key, const nlohmann::json& value) {
  const Schema* s = schema_->Find(key);
  if (!s) return SetValue(key, Value());
  auto v = ConvertToAttribute(*s, value);
  if (!v) {
    std::string err = key + ": " + v.error();
    log::StdLog("[ERROR] setting state: " + err);
    return MakeUnexpected(err);
  }
  return SetValue(key, *v);
}

std::string ResourceData::Id() const {
  if (id_ && !id_->empty()) return *id_;
  if (id_) return {};
  if (!state_.IsNull() && state_.IsKnown()) {
    auto v = state_.Attr("id");
    if (v && v->IsKnown() && !v->IsNull() && v->type().kind() == Type::Kind::String) {
      return v->AsString();
    }
  }
  return {};
}

void ResourceData::SetId(const std::string& id) {
  id_ = id;
  if (schema_->Find("id")) {
    writes_["id"] = id.empty() ? Value::Null(Type::String()) : Value::String(id);
  }
}

namespace {

Value NullUnknowns(const Value& v) {
  if (!v.IsKnown()) return Value::Null(v.type());
  if (v.IsNull()) return v;
  switch (v.type().kind()) {
    case Type::Kind::List:
    case Type::Kind::Set: {
      Value::List out;
      for (const auto& e : v.Elements()) out.push_back(NullUnknowns(e));
      return v.type().kind() == Type::Kind::Set ? Value::SetOf(v.type().Elem(), std::move(out))
                                                 : Value::ListOf(v.type().Elem(), std::move(out));
    }
    case Type::Kind::Map: {
      Value::Map out;
      for (const auto& [k, e] : v.Entries()) out.emplace(k, NullUnknowns(e));
      return Value::MapOf(v.type().Elem(), std::move(out));
    }
    case Type::Kind::Object: {
      Value::Map out;
      for (const auto& [k, e] : v.Entries()) out.emplace(k, NullUnknowns(e));
      return Value::ObjectOf(v.type(), std::move(out));
    }
    default:
      return v;
  }
}

}  // namespace

Value ResourceData::State(bool resolve_unknowns) const {
  Value::Map attrs;
  for (const auto& [name, s] : schema_->attributes) {
    auto w = writes_.find(name);
    Value v = w != writes_.end() ? w->second : Base(name);
    if (resolve_unknowns) v = NullUnknowns(v);
    attrs.emplace(name, std::move(v));
  }
  return Value::ObjectOf(schema_->ObjectType(), std::move(attrs));
}

}  // namespace tfplugin
