#include "tfplugin/msgpack_codec.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

#include <msgpack.hpp>
#include <nlohmann/json.hpp>

namespace tfplugin::msgpack_codec {

namespace {

// One step of the path to the value being decoded. Names point into the input buffer or
// into the type, both of which outlive the decoding, so steps cost no allocation.
struct Step {
  enum class Kind { Attribute, Key, Index };
  Kind kind;
  std::string_view name;
  size_t index;
};

std::string Quote(std::string_view s) {
  constexpr size_t kMaxShown = 64;
  std::string shown(s.substr(0, kMaxShown));
  std::string q =
      nlohmann::json(shown).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (s.size() > kMaxShown) q.insert(q.size() - 1, "...");
  return q;
}

const char* WireKindName(const msgpack::object& o) {
  switch (o.type) {
    case msgpack::type::NIL:
      return "nil";
    case msgpack::type::BOOLEAN:
      return "bool";
    case msgpack::type::POSITIVE_INTEGER:
    case msgpack::type::NEGATIVE_INTEGER:
      return "integer";
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64:
      return "float";
    case msgpack::type::STR:
      return "string";
    case msgpack::type::BIN:
      return "binary";
    case msgpack::type::ARRAY:
      return "array";
    case msgpack::type::MAP:
      return "map";
    case msgpack::type::EXT:
      return "extension";
  }
  return "unrecognised value";
}

std::string_view AsView(const msgpack::object_str& s) { return {s.ptr, s.size}; }

// Walks an unpacked msgpack tree along the expected type and builds the value. The first
// fault stops the walk and is kept, prefixed with the path where it was found.
class TreeDecoder {
 public:
  // The unpacker already refused input nested deeper than kMaxDepth, which bounds this
  // recursion.
  bool Decode(const msgpack::object& o, const Type& t, int depth, Value& out) {
    if (o.type == msgpack::type::NIL) {
      out = Value::Null(t);
      return true;
    }
    // Unknown values come as extensions of any type and size; refinements (ext type 12)
    // narrow an unknown down but may be dropped, so the body is not read.
    if (o.type == msgpack::type::EXT) {
      out = Value::Unknown(t);
      return true;
    }
    switch (t.kind()) {
      case Type::Kind::String:
        return DecodeString(o, t, out);
      case Type::Kind::Number:
        return DecodeNumber(o, t, out);
      case Type::Kind::Bool:
        if (o.type != msgpack::type::BOOLEAN) return Mismatch(o, t);
        out = Value::Bool(o.via.boolean);
        return true;
      case Type::Kind::List:
      case Type::Kind::Set:
        return DecodeSequence(o, t, depth, out);
      case Type::Kind::Map:
        return DecodeMap(o, t, depth, out);
      case Type::Kind::Object:
        return DecodeObject(o, t, depth, out);
    }
    return Mismatch(o, t);
  }

  std::string TakeError() { return std::move(error_); }

 private:
  bool DecodeString(const msgpack::object& o, const Type& t, Value& out) {
    if (o.type == msgpack::type::STR) {
      out = Value::String(std::string(o.via.str.ptr, o.via.str.size));
      return true;
    }
    if (o.type == msgpack::type::BIN) {
      out = Value::String(std::string(o.via.bin.ptr, o.via.bin.size));
      return true;
    }
    return Mismatch(o, t);
  }

  bool DecodeNumber(const msgpack::object& o, const Type& t, Value& out) {
    switch (o.type) {
      case msgpack::type::POSITIVE_INTEGER:
        if (o.via.u64 > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          out = Value::Num(Number::Float(static_cast<double>(o.via.u64)));
        } else {
          out = Value::Int(static_cast<int64_t>(o.via.u64));
        }
        return true;
      case msgpack::type::NEGATIVE_INTEGER:
        out = Value::Int(o.via.i64);
        return true;
      case msgpack::type::FLOAT32:
      case msgpack::type::FLOAT64:
        // Terraform's numbers have no NaN; letting one in would also break set ordering.
        if (std::isnan(o.via.f64)) return Fail("NaN is not a valid number");
        out = Value::Num(Number::Float(o.via.f64));
        return true;
      case msgpack::type::STR: {
        // Numbers that neither an int64 nor a float64 holds exactly arrive as decimal text.
        auto text = AsView(o.via.str);
        auto n = Number::Parse(std::string(text));
        if (!n) return Fail("invalid number " + Quote(text));
        out = Value::Num(*n);
        return true;
      }
      default:
        return Mismatch(o, t);
    }
  }

  bool DecodeSequence(const msgpack::object& o, const Type& t, int depth, Value& out) {
    if (o.type != msgpack::type::ARRAY) return Mismatch(o, t);
    const auto& arr = o.via.array;
    Value::List elems(arr.size);
    for (uint32_t i = 0; i < arr.size; ++i) {
      path_.push_back({Step::Kind::Index, {}, i});
      if (!Decode(arr.ptr[i], t.Elem(), depth + 1, elems[i])) return false;
      path_.pop_back();
    }
    out = t.kind() == Type::Kind::Set ? Value::SetOf(t.Elem(), std::move(elems))
                                      : Value::ListOf(t.Elem(), std::move(elems));
    return true;
  }

  bool DecodeMap(const msgpack::object& o, const Type& t, int depth, Value& out) {
    if (o.type != msgpack::type::MAP) return Mismatch(o, t);
    const auto& m = o.via.map;
    Value::Map entries;
    for (uint32_t i = 0; i < m.size; ++i) {
      const auto& kv = m.ptr[i];
      if (kv.key.type != msgpack::type::STR) {
        return Fail(std::string("map key must be a string, got ") + WireKindName(kv.key));
      }
      auto key = AsView(kv.key.via.str);
      path_.push_back({Step::Kind::Key, key, 0});
      Value v;
      if (!Decode(kv.val, t.Elem(), depth + 1, v)) return false;
      path_.pop_back();
      // A repeated key replaces the earlier entry, as the host's own decoder does.
      entries.insert_or_assign(std::string(key), std::move(v));
    }
    out = Value::MapOf(t.Elem(), std::move(entries));
    return true;
  }

  bool DecodeObject(const msgpack::object& o, const Type& t, int depth, Value& out) {
    if (o.type != msgpack::type::MAP) return Mismatch(o, t);
    const auto& m = o.via.map;
    const auto& attrs = t.Attrs();
    Value::Map values;
    for (uint32_t i = 0; i < m.size; ++i) {
      const auto& kv = m.ptr[i];
      if (kv.key.type != msgpack::type::STR) {
        return Fail(std::string("attribute name must be a string, got ") + WireKindName(kv.key));
      }
      auto name = AsView(kv.key.via.str);
      auto at = attrs.find(std::string(name));
      if (at == attrs.end()) return Fail("unexpected attribute " + Quote(name));
      auto [slot, fresh] = values.try_emplace(at->first);
      if (!fresh) return Fail("duplicate attribute " + Quote(name));
      path_.push_back({Step::Kind::Attribute, at->first, 0});
      if (!Decode(kv.val, at->second, depth + 1, slot->second)) return false;
      path_.pop_back();
    }
    // Every attribute must be present: an absent one is not the same as null on this wire.
    if (values.size() != attrs.size()) {
      for (const auto& [name, unused] : attrs) {
        if (!values.count(name)) return Fail("missing attribute " + Quote(name));
      }
    }
    out = Value::ObjectOf(t, std::move(values));
    return true;
  }

  bool Mismatch(const msgpack::object& o, const Type& t) {
    return Fail(std::string("expected ") + Type::KindName(t.kind()) + ", got " + WireKindName(o));
  }

  bool Fail(const std::string& msg) {
    if (path_.empty()) {
      error_ = msg;
      return false;
    }
    std::string where;
    for (const auto& s : path_) {
      switch (s.kind) {
        case Step::Kind::Attribute:
          where += '.';
          where += s.name;
          break;
        case Step::Kind::Key:
          where += '[' + Quote(s.name) + ']';
          break;
        case Step::Kind::Index:
          where += '[' + std::to_string(s.index) + ']';
          break;
      }
    }
    error_ = "at " + where + ": " + msg;
    return false;
  }

  std::vector<Step> path_;
  std::string error_;
};

// Strings, binaries and extensions point into the input instead of being copied: the
// input outlives the unpacked tree.
bool ReferenceInput(msgpack::type::object_type, std::size_t, void*) { return true; }

// Appends packed bytes to a string.
struct StringSink {
  std::string& out;
  void write(const char* data, size_t size) { out.append(data, size); }
};

class Encoder {
 public:
  explicit Encoder(std::string& out) : sink_{out}, pk_(sink_) {}

  void Encode(const Value& v) {
    auto& pk = pk_;
    if (v.IsNull()) {
      pk.pack_nil();
      return;
    }
    if (!v.IsKnown()) {
      // fixext 1, ext type 0, one zero byte: a plain unknown without refinements.
      pk.pack_ext(1, 0);
      pk.pack_ext_body("\0", 1);
      return;
    }
    const Type& t = v.type();
    switch (t.kind()) {
      case Type::Kind::String: {
        const auto& s = v.AsString();
        pk.pack_str(static_cast<uint32_t>(s.size()));
        pk.pack_str_body(s.data(), static_cast<uint32_t>(s.size()));
        return;
      }
      case Type::Kind::Number: {
        const auto& n = v.AsNumber();
        if (n.IsInt()) {
          pk.pack_int64(n.AsInt());
          return;
        }
        // pack_double would turn a whole double into an integer; a number kept as a double
        // is written as float64, as the host writes it.
        uint64_t bits = std::bit_cast<uint64_t>(n.AsDouble());
        char buf[9];
        buf[0] = static_cast<char>(0xcb);
        for (int i = 0; i < 8; ++i) buf[1 + i] = static_cast<char>(bits >> (56 - 8 * i));
        sink_.write(buf, sizeof buf);
        return;
      }
      case Type::Kind::Bool:
        if (v.AsBool()) {
          pk.pack_true();
        } else {
          pk.pack_false();
        }
        return;
      case Type::Kind::List:
      case Type::Kind::Set:
        pk.pack_array(static_cast<uint32_t>(v.Elements().size()));
        for (const auto& e : v.Elements()) Encode(e);
        return;
      case Type::Kind::Map:
        pk.pack_map(static_cast<uint32_t>(v.Entries().size()));
        for (const auto& [k, e] : v.Entries()) {
          pk.pack_str(static_cast<uint32_t>(k.size()));
          pk.pack_str_body(k.data(), static_cast<uint32_t>(k.size()));
          Encode(e);
        }
        return;
      case Type::Kind::Object: {
        // Driven by the type so that every attribute is written, in name order.
        const auto& attrs = t.Attrs();
        const auto& entries = v.Entries();
        pk.pack_map(static_cast<uint32_t>(attrs.size()));
        for (const auto& [name, at] : attrs) {
          pk.pack_str(static_cast<uint32_t>(name.size()));
          pk.pack_str_body(name.data(), static_cast<uint32_t>(name.size()));
          auto it = entries.find(name);
          if (it == entries.end()) {
            pk.pack_nil();
          } else {
            Encode(it->second);
          }
        }
        return;
      }
    }
  }

 private:
  StringSink sink_;
  msgpack::packer<StringSink> pk_;
};

}  // namespace

Result<Value, std::string> Decode(std::string_view bytes, const Type& type) {
  if (bytes.empty()) return MakeUnexpected(std::string("empty msgpack input"));
  // Every element takes at least one byte and every map entry two, so no declared length
  // can exceed the input's size; bounding them here stops a forged length from allocating
  // gigabytes before the input runs out.
  const size_t n = bytes.size();
  auto lim32 = [](size_t v) {
    return static_cast<std::size_t>(std::min<size_t>(v, std::numeric_limits<uint32_t>::max()));
  };
  msgpack::unpack_limit limit(lim32(n), lim32(n / 2), lim32(n), lim32(n), lim32(n),
                              static_cast<std::size_t>(kMaxDepth));
  msgpack::object_handle handle;
  size_t offset = 0;
  try {
    msgpack::unpack(handle, bytes.data(), n, offset, ReferenceInput, nullptr, limit);
  } catch (const msgpack::depth_size_overflow&) {
    return MakeUnexpected("msgpack value nested more than " + std::to_string(kMaxDepth) +
                          " levels deep");
  } catch (const msgpack::size_overflow&) {
    return MakeUnexpected(std::string("malformed msgpack: a length exceeds the input size"));
  } catch (const msgpack::insufficient_bytes&) {
    return MakeUnexpected(std::string("truncated msgpack input"));
  } catch (const msgpack::parse_error&) {
    return MakeUnexpected(std::string("malformed msgpack input"));
  } catch (const std::bad_alloc&) {
    return MakeUnexpected(std::string("msgpack input too large to decode"));
  } catch (const std::exception& e) {
    return MakeUnexpected(std::string("malformed msgpack input: ") + e.what());
  }
  if (offset != n) {
    return MakeUnexpected("unexpected " + std::to_string(n - offset) +
                          " trailing bytes after the msgpack value");
  }
  TreeDecoder decoder;
  Value out;
  if (!decoder.Decode(handle.get(), type, 0, out)) return MakeUnexpected(decoder.TakeError());
  return out;
}

std::string Encode(const Value& v) {
  std::string out;
  Encoder(out).Encode(v);
  return out;
}

}  // namespace tfplugin::msgpack_codec
