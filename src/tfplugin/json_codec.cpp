#include "tfplugin/json_codec.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

#include <nlohmann/json.hpp>

#include "tfplugin/diagnostics.h"
#include "tfplugin/utf8.h"

namespace tfplugin::json_codec {

namespace {

using Json = nlohmann::json;

std::string Quote(std::string_view s) {
  return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// "at .contacts[0].admin: " for messages; nothing at the top level.
std::string Where(const AttributePath& path) {
  if (path.empty()) return {};
  std::string prefix = path.front().kind == PathStep::Kind::Attribute ? "." : "";
  return "at " + prefix + PathString(path) + ": ";
}

const char* JsonKindName(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "unrecognised value";
  }
}

// Walks a parsed document along the expected type; the first fault stops the walk.
class TreeDecoder {
 public:
  explicit TreeDecoder(const DecodeOptions& opts) : opts_(opts) {}

  bool Decode(const Json& j, const Type& t, int depth, Value& out) {
    if (j.is_null()) {
      out = Value::Null(t);
      return true;
    }
    if (depth > kMaxDepth) {
      return Fail("value nested more than " + std::to_string(kMaxDepth) + " levels deep");
    }
    switch (t.kind()) {
      case Type::Kind::String:
        if (!j.is_string()) return Mismatch(j, t);
        out = Value::String(j.get_ref<const std::string&>());
        return true;
      case Type::Kind::Number:
        return DecodeNumber(j, t, out);
      case Type::Kind::Bool:
        if (!j.is_boolean()) return Mismatch(j, t);
        out = Value::Bool(j.get<bool>());
        return true;
      case Type::Kind::List:
      case Type::Kind::Set:
        return DecodeSequence(j, t, depth, out);
      case Type::Kind::Map:
        return DecodeMap(j, t, depth, out);
      case Type::Kind::Object:
        return DecodeObject(j, t, depth, out);
    }
    return Mismatch(j, t);
  }

  std::string TakeError() { return std::move(error_); }

 private:
  bool DecodeNumber(const Json& j, const Type& t, Value& out) {
    switch (j.type()) {
      case Json::value_t::number_integer:
        out = Value::Int(j.get<int64_t>());
        return true;
      case Json::value_t::number_unsigned: {
        auto u = j.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          out = Value::Num(Number::Float(static_cast<double>(u)));
        } else {
          out = Value::Int(static_cast<int64_t>(u));
        }
        return true;
      }
      case Json::value_t::number_float:
        // The parser reads integers beyond 64 bits and fractions into doubles.
        out = Value::Num(Number::Float(j.get<double>()));
        return true;
      case Json::value_t::string: {
        const auto& text = j.get_ref<const std::string&>();
        auto n = Number::Parse(text);
        if (!n) return Fail("invalid number " + Quote(text));
        out = Value::Num(*n);
        return true;
      }
      default:
        return Mismatch(j, t);
    }
  }

  bool DecodeSequence(const Json& j, const Type& t, int depth, Value& out) {
    if (!j.is_array()) return Mismatch(j, t);
    Value::List elems(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      path_.push_back(PathStep::Index(static_cast<int64_t>(i)));
      if (!Decode(j[i], t.Elem(), depth + 1, elems[i])) return false;
      path_.pop_back();
    }
    out = t.kind() == Type::Kind::Set ? Value::SetOf(t.Elem(), std::move(elems))
                                      : Value::ListOf(t.Elem(), std::move(elems));
    return true;
  }

  bool DecodeMap(const Json& j, const Type& t, int depth, Value& out) {
    if (!j.is_object()) return Mismatch(j, t);
    Value::Map entries;
    for (const auto& [key, sub] : j.items()) {
      path_.push_back(PathStep::Key(key));
      Value v;
      if (!Decode(sub, t.Elem(), depth + 1, v)) return false;
      path_.pop_back();
      entries.emplace(key, std::move(v));
    }
    out = Value::MapOf(t.Elem(), std::move(entries));
    return true;
  }

  bool DecodeObject(const Json& j, const Type& t, int depth, Value& out) {
    if (!j.is_object()) return Mismatch(j, t);
    const auto& attrs = t.Attrs();
    if (!opts_.ignore_unknown_attributes) {
      for (const auto& [key, unused] : j.items()) {
        if (!attrs.count(key)) return Fail("unexpected attribute " + Quote(key));
      }
    }
    // A missing key is a null attribute: stored state predates attributes added since.
    Value::Map values;
    for (const auto& [name, at] : attrs) {
      auto it = j.find(name);
      if (it == j.end()) continue;
      path_.push_back(PathStep::Attr(name));
      Value v;
      if (!Decode(*it, at, depth + 1, v)) return false;
      path_.pop_back();
      values.emplace(name, std::move(v));
    }
    out = Value::ObjectOf(t, std::move(values));
    return true;
  }

  bool Mismatch(const Json& j, const Type& t) {
    return Fail(std::string("expected ") + Type::KindName(t.kind()) + ", got " + JsonKindName(j));
  }

  bool Fail(const std::string& msg) {
    error_ = Where(path_) + msg;
    return false;
  }

  const DecodeOptions& opts_;
  AttributePath path_;
  std::string error_;
};

// Builds the document for a value; the first value JSON cannot hold stops it.
class TreeEncoder {
 public:
  bool Encode(const Value& v, Json& out) {
    if (v.IsNull()) {
      out = nullptr;
      return true;
    }
    if (!v.IsKnown()) return Fail("an unknown value cannot be written as JSON");
    const Type& t = v.type();
    switch (t.kind()) {
      case Type::Kind::String:
        out = v.AsString();
        return true;
      case Type::Kind::Number: {
        const auto& n = v.AsNumber();
        if (n.IsInt()) {
          out = n.AsInt();
          return true;
        }
        if (!std::isfinite(n.AsDouble())) {
          return Fail("the number " + n.ToString() + " cannot be written as JSON");
        }
        out = n.AsDouble();
        return true;
      }
      case Type::Kind::Bool:
        out = v.AsBool();
        return true;
      case Type::Kind::List:
      case Type::Kind::Set: {
        out = Json::array();
        const auto& elems = v.Elements();
        for (size_t i = 0; i < elems.size(); ++i) {
          path_.push_back(PathStep::Index(static_cast<int64_t>(i)));
          Json e;
          if (!Encode(elems[i], e)) return false;
          path_.pop_back();
          out.push_back(std::move(e));
        }
        return true;
      }
      case Type::Kind::Map: {
        out = Json::object();
        for (const auto& [k, e] : v.Entries()) {
          path_.push_back(PathStep::Key(k));
          if (!Encode(e, out[k])) return false;
          path_.pop_back();
        }
        return true;
      }
      case Type::Kind::Object: {
        // Driven by the type so that every attribute is written.
        out = Json::object();
        const auto& entries = v.Entries();
        for (const auto& [name, at] : t.Attrs()) {
          auto it = entries.find(name);
          Json& slot = out[name];
          if (it == entries.end()) continue;  // stays null
          path_.push_back(PathStep::Attr(name));
          if (!Encode(it->second, slot)) return false;
          path_.pop_back();
        }
        return true;
      }
    }
    return Fail("unsupported type");
  }

  std::string TakeError() { return std::move(error_); }

 private:
  bool Fail(const std::string& msg) {
    error_ = Where(path_) + msg;
    return false;
  }

  AttributePath path_;
  std::string error_;
};

// nlohmann's messages start with "[json.exception.parse_error.101] "; the tag means
// nothing to a user.
std::string StripExceptionTag(const char* what) {
  std::string_view s = what;
  if (!s.empty() && s.front() == '[') {
    auto close = s.find("] ");
    if (close != std::string_view::npos) s.remove_prefix(close + 2);
  }
  // The parser quotes the bytes it last read, which may end inside a character.
  return ReplaceInvalidUtf8(s);
}

}  // namespace

Result<Value, std::string> Decode(std::string_view json, const Type& type,
                                  const DecodeOptions& opts) {
  Json doc;
  try {
    doc = Json::parse(json.begin(), json.end());
  } catch (const Json::exception& e) {
    return MakeUnexpected("invalid JSON: " + StripExceptionTag(e.what()));
  } catch (const std::exception& e) {
    return MakeUnexpected(std::string("invalid JSON: ") + e.what());
  }
  TreeDecoder decoder(opts);
  Value out;
  if (!decoder.Decode(doc, type, 0, out)) return MakeUnexpected(decoder.TakeError());
  return out;
}

Result<std::string, std::string> Encode(const Value& v) {
  TreeEncoder encoder;
  Json doc;
  if (!encoder.Encode(v, doc)) return MakeUnexpected(encoder.TakeError());
  try {
    return doc.dump();
  } catch (const Json::exception&) {
    return MakeUnexpected(std::string("a string is not valid UTF-8 and cannot be written as JSON"));
  }
}

}  // namespace tfplugin::json_codec
