#include "value_checks.h"

#include <cmath>
#include <string>

#include "fuzz_check.h"
#include "tfplugin/json_codec.h"
#include "tfplugin/msgpack_codec.h"
#include "zarvo/internal/api/utf8.h"

namespace zarvo_fuzz {

namespace {

using tfplugin::Type;
using tfplugin::Value;

// Whether JSON can carry the value: known throughout, finite numbers, UTF-8 strings.
bool JsonCanHold(const Value& v) {
  if (v.IsNull()) return true;
  if (!v.IsKnown()) return false;
  switch (v.type().kind()) {
    case Type::Kind::String:
      return zarvo::internal::api::IsValidUtf8(v.AsString());
    case Type::Kind::Number:
      return v.AsNumber().IsInt() || std::isfinite(v.AsNumber().AsDouble());
    case Type::Kind::Bool:
      return true;
    case Type::Kind::List:
    case Type::Kind::Set:
      for (const auto& e : v.Elements()) {
        if (!JsonCanHold(e)) return false;
      }
      return true;
    case Type::Kind::Map:
    case Type::Kind::Object:
      for (const auto& [key, e] : v.Entries()) {
        // Map keys and attribute names become JSON member names, which must be UTF-8 too.
        if (!JsonCanHold(e) || !zarvo::internal::api::IsValidUtf8(key)) return false;
      }
      return true;
  }
  return false;
}

std::string Show(const Value& v) { return Printable(v.DebugString(), 2048); }

}  // namespace

void CheckValueType(const Value& v, const Type& type) {
  FUZZ_CHECK(v.type() == type, "value " + Show(v) + "\n  has type " + v.type().ToJson() +
                                   ", decoded as " + type.ToJson());
  if (v.IsNull() || !v.IsKnown()) return;
  switch (type.kind()) {
    case Type::Kind::List:
    case Type::Kind::Set:
      for (const auto& e : v.Elements()) CheckValueType(e, type.Elem());
      return;
    case Type::Kind::Map:
      for (const auto& [key, e] : v.Entries()) CheckValueType(e, type.Elem());
      return;
    case Type::Kind::Object: {
      const auto& attrs = type.Attrs();
      FUZZ_CHECK(v.Entries().size() == attrs.size(),
                 "object " + Show(v) + " does not hold exactly the attributes of " + type.ToJson());
      for (const auto& [name, at] : attrs) {
        auto it = v.Entries().find(name);
        FUZZ_CHECK(it != v.Entries().end(), "object " + Show(v) + " lacks attribute " + name);
        CheckValueType(it->second, at);
      }
      return;
    }
    default:
      return;
  }
}

void CheckMsgpackRoundTrip(const Value& v, const Type& type) {
  namespace mp = tfplugin::msgpack_codec;
  std::string bytes = mp::Encode(v);
  auto again = mp::Decode(bytes, type);
  FUZZ_CHECK(again.has_value(), "msgpack of " + Show(v) + "\n  bytes " + Printable(bytes) +
                                    "\n  fails to decode: " + again.error());
  FUZZ_CHECK(*again == v, "msgpack of " + Show(v) + "\n  decodes to " + Show(*again));
  std::string bytes_again = mp::Encode(*again);
  FUZZ_CHECK(bytes_again == bytes, "the same value encodes as " + Printable(bytes) + "\n  and as " +
                                       Printable(bytes_again));
}

void CheckJsonRoundTrip(const Value& v, const Type& type) {
  namespace jc = tfplugin::json_codec;
  auto text = jc::Encode(v);
  if (!JsonCanHold(v)) {
    FUZZ_CHECK(!text.has_value(),
               "JSON cannot hold " + Show(v) + "\n  yet it encodes as " + Printable(*text));
    return;
  }
  FUZZ_CHECK(text.has_value(), "JSON encoding of " + Show(v) + " fails: " + text.error());
  auto again = jc::Decode(*text, type);
  FUZZ_CHECK(again.has_value(), "JSON " + Printable(*text) + "\n  of " + Show(v) +
                                    "\n  fails to decode: " + again.error());
  FUZZ_CHECK(*again == v,
             "JSON " + Printable(*text) + "\n  of " + Show(v) + "\n  decodes to " + Show(*again));
  auto text_again = jc::Encode(*again);
  FUZZ_CHECK(text_again.has_value() && *text_again == *text,
             "the same value encodes as " + Printable(*text) + "\n  and as " +
                 (text_again ? Printable(*text_again) : text_again.error()));
}

}  // namespace zarvo_fuzz
