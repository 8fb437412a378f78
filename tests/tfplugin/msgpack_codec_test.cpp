/*
 * Tests of the MessagePack codec. They cover decoding every wire form against a type, the compact
 * canonical encoding, and round trips of a realistic value. They also require malformed, truncated
 * and over-deep input to be rejected with a path in the message, and random input to never crash.
 * Bytes and Hex convert between raw bytes and the spaced hex strings the cases are written in.
 * DomainType and DomainValue supply a nested value with an unknown, nulls, a map, a list of blocks
 * and a set of blocks, used by the round-trip, truncation and random tests.
 */
#include "tfplugin/msgpack_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tfplugin::msgpack_codec {
namespace {

using ::testing::HasSubstr;

// "85 a2 69" -> the bytes 0x85 0xa2 0x69.
std::string Bytes(const std::string& hex) {
  std::string out;
  // Spaces are stripped first, so byte groups may be split across literal pieces. For example, "cd
  // 01 2c" becomes the three bytes 0xcd 0x01 0x2c.
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  // Reads two digits at a time. The bound i + 1 < size drops a lone trailing digit instead of
  // reading past the end.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return out;
}

// The inverse of Bytes, used to compare encodings against the hex literals: lowercase, one space
// between bytes, none at the end. For example, the bytes 0x01 0x2c become "01 2c".
std::string Hex(const std::string& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    // High nibble first, then low nibble.
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

Type StringList() { return Type::List(Type::String()); }

// A resource much like a registered domain: scalars, a list and a set of nested blocks,
// and a map. Used wherever a realistic nested value is needed.
Type ContactType() { return Type::Object({{"admin", Type::Number()}, {"handle", Type::String()}}); }
// Like the JSON test's domain type, but with a set of DS-record blocks in place of the ports set.
// This exercises object elements inside a set.
Type DomainType() {
  return Type::Object({
      {"id", Type::String()},
      {"name", Type::String()},
      {"auto_renew", Type::Bool()},
      {"period", Type::Number()},
      {"nameservers", StringList()},
      {"tags", Type::Map(Type::String())},
      {"contacts", Type::List(ContactType())},
      {"ds_records",
       Type::Set(Type::Object({{"key_tag", Type::Number()}, {"digest", Type::String()}}))},
  });
}
// The value has an unknown "id", and a set with two different blocks so that both are kept. One
// block has a key_tag parsed from "0.1", which is not an integer, and a null digest.
Value DomainValue() {
  Type t = DomainType();
  // The element type is taken from t itself, so the set elements carry exactly the object type the
  // schema holds. The reference stays valid because t lives until the return.
  const Type& ds = t.Attrs().at("ds_records").Elem();
  return Value::ObjectOf(
      t, {
             {"id", Value::Unknown(Type::String())},
             {"name", Value::String("example.test")},
             {"auto_renew", Value::Bool(true)},
             {"period", Value::Int(2)},
             {"nameservers", Value::ListOf(Type::String(), {Value::String("ns1.example.net"),
                                                            Value::String("ns2.example.net")})},
             {"tags", Value::MapOf(Type::String(), {{"env", Value::String("prod")}})},
             {"contacts",
              Value::ListOf(ContactType(),
                            {Value::ObjectOf(ContactType(), {{"admin", Value::Int(300)},
                                                             {"handle", Value::String("H-1")}})})},
             {"ds_records",
              Value::SetOf(ds, {Value::ObjectOf(ds, {{"key_tag", Value::Int(12345)},
                                                     {"digest", Value::String("ab12")}}),
                                Value::ObjectOf(ds, {{"key_tag", Value::Num(*Number::Parse("0.1"))},
                                                     {"digest", Value::Null(Type::String())}})})},
         });
}

// The planned value of a create: {id: unknown, name: "x", port: 80, rule: [], tags: null}.
constexpr const char* kPlannedCreate =
    "85 a2 69 64 d4 00 00 a4 6e 61 6d 65 a1 78 a4 70 6f 72 74 50 a4 72 75 6c 65 90"
    " a4 74 61 67 73 c0";

// Attributes are declared in a different order from the sorted order id, name, port, rule, tags
// listed in kPlannedCreate's comment. Encode must produce that sorted order.
Type PlannedCreateType() {
  return Type::Object({{"id", Type::String()},
                       {"name", Type::String()},
                       {"port", Type::Number()},
                       {"tags", Type::Map(Type::String())},
                       {"rule", Type::List(Type::Object({{"action", Type::String()}}))}});
}

// Both entry orders are decoded, and both must re-encode to kPlannedCreate. So Encode sorts keys
// rather than keeping the input order. "rule" must also come back known and empty, distinct from
// the null "tags".
TEST(MsgpackCodecTest, PlannedCreateDecodesAndReencodesExactly) {
  // The same entries in another order must decode to the same value: key order is free.
  const std::string reordered =
      "85 a4 74 61 67 73 c0 a4 72 75 6c 65 90 a4 70 6f 72 74 50 a4 6e 61 6d 65 a1 78"
      " a2 69 64 d4 00 00";
  for (const std::string& hex : {std::string(kPlannedCreate), reordered}) {
    SCOPED_TRACE(hex);
    auto v = Decode(Bytes(hex), PlannedCreateType());
    ASSERT_TRUE(v) << v.error();
    EXPECT_FALSE(v->Attr("id")->IsKnown());
    EXPECT_EQ(v->Attr("name")->AsString(), "x");
    EXPECT_EQ(v->Attr("port")->AsNumber(), Number::Int(80));
    EXPECT_TRUE(v->Attr("tags")->IsNull());
    EXPECT_TRUE(v->Attr("rule")->IsKnown());
    EXPECT_EQ(v->Attr("rule")->Length(), 0u);
    EXPECT_EQ(Hex(Encode(*v)), kPlannedCreate);
  }
}

// One decode expectation: a case name for the trace, the input hex, the target type and the value
// it must yield.
struct DecodeCase {
  const char* name;
  const char* hex;
  Type type;
  Value want;
};

// Nil is a typed null for any type. The extension forms named here all read as unknown, whatever
// their payload. Each string width, and bin8, reads as a string. Each integer width reads as an
// integer, but a uint64 above int64 max becomes a float. A whole float64 becomes an integer,
// infinity is accepted, and numbers given as strings are parsed. A set merges numbers that compare
// equal, yet keeps two unknowns apart.
TEST(MsgpackCodecTest, DecodesEveryWireForm) {
  const Type obj = Type::Object({{"a", Type::String()}});
  const std::vector<DecodeCase> cases = {
      {"nil string", "c0", Type::String(), Value::Null(Type::String())},
      {"nil object", "c0", obj, Value::Null(obj)},
      {"fixext1 unknown", "d4 00 00", Type::Number(), Value::Unknown(Type::Number())},
      {"empty ext8 unknown", "c7 00 00", Type::String(), Value::Unknown(Type::String())},
      {"refined unknown", "c7 03 0c 81 01 c2", Type::String(), Value::Unknown(Type::String())},
      {"refined unknown object", "c7 03 0c 81 01 c2", obj, Value::Unknown(obj)},
      {"fixext2 other type", "d5 05 01 02", StringList(), Value::Unknown(StringList())},
      {"fixstr", "a1 78", Type::String(), Value::String("x")},
      {"str8", "d9 01 78", Type::String(), Value::String("x")},
      {"str16", "da 00 01 78", Type::String(), Value::String("x")},
      {"str32", "db 00 00 00 01 78", Type::String(), Value::String("x")},
      {"bin8 as string", "c4 01 78", Type::String(), Value::String("x")},
      {"positive fixint", "50", Type::Number(), Value::Int(80)},
      {"negative fixint", "fb", Type::Number(), Value::Int(-5)},
      {"uint8", "cc ff", Type::Number(), Value::Int(255)},
      {"uint16", "cd 01 2c", Type::Number(), Value::Int(300)},
      {"uint32", "ce ff ff ff ff", Type::Number(), Value::Int(4294967295)},
      {"uint64 max int64", "cf 7f ff ff ff ff ff ff ff", Type::Number(),
       Value::Int(std::numeric_limits<int64_t>::max())},
      {"uint64 beyond int64", "cf ff ff ff ff ff ff ff ff", Type::Number(),
       Value::Num(Number::Float(18446744073709551615.0))},
      {"int8", "d0 80", Type::Number(), Value::Int(-128)},
      {"int8 positive", "d0 05", Type::Number(), Value::Int(5)},
      {"int16", "d1 80 00", Type::Number(), Value::Int(-32768)},
      {"int32", "d2 80 00 00 00", Type::Number(), Value::Int(-2147483648)},
      {"int64", "d3 80 00 00 00 00 00 00 00", Type::Number(),
       Value::Int(std::numeric_limits<int64_t>::min())},
      {"float32", "ca 3f c0 00 00", Type::Number(), Value::Num(Number::Float(1.5))},
      {"float64", "cb 3f f8 00 00 00 00 00 00", Type::Number(), Value::Num(Number::Float(1.5))},
      {"whole float64", "cb 3f f0 00 00 00 00 00 00", Type::Number(), Value::Int(1)},
      {"float64 infinity", "cb 7f f0 00 00 00 00 00 00", Type::Number(),
       Value::Num(Number::Float(std::numeric_limits<double>::infinity()))},
      {"decimal string", "a3 30 2e 31", Type::Number(), Value::Num(Number::Float(0.1))},
      {"integer string", "a3 2d 34 32", Type::Number(), Value::Int(-42)},
      {"big integer string", "b0 31 32 33 34 35 36 37 38 39 30 31 32 33 34 35 36", Type::Number(),
       Value::Num(Number::Float(1234567890123456.0))},
      {"false", "c2", Type::Bool(), Value::Bool(false)},
      {"true", "c3", Type::Bool(), Value::Bool(true)},
      {"list", "92 a1 62 a1 61", StringList(),
       Value::ListOf(Type::String(), {Value::String("b"), Value::String("a")})},
      {"set merges equal numbers", "93 01 cb 3f f0 00 00 00 00 00 00 a1 31",
       Type::Set(Type::Number()), Value::SetOf(Type::Number(), {Value::Int(1)})},
      {"set keeps unknowns apart", "92 d4 00 00 d4 00 00", Type::Set(Type::String()),
       Value::SetOf(Type::String(),
                    {Value::Unknown(Type::String()), Value::Unknown(Type::String())})},
      {"map", "82 a1 6b c0 a1 6a a1 76", Type::Map(Type::String()),
       Value::MapOf(Type::String(),
                    {{"j", Value::String("v")}, {"k", Value::Null(Type::String())}})},
      {"unknown inside list", "91 d4 00 00", StringList(),
       Value::ListOf(Type::String(), {Value::Unknown(Type::String())})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = Decode(Bytes(c.hex), c.type);
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(*v, c.want) << v->DebugString();
  }
}

// Blocks must be compared by attribute values, not by key order, so only two of the three remain.
// The expected set lists them 2 then 1, and equality must hold regardless of that order.
TEST(MsgpackCodecTest, SetOfObjectsMergesDuplicatesWhateverTheirOrder) {
  // The element type comes from DomainType, so the expected objects have the type the decoder
  // builds for this set.
  const Type ds = DomainType().Attrs().at("ds_records").Elem();
  // Three blocks, the first and last equal, with their keys in different orders.
  const std::string hex =
      "93 82 a7 6b 65 79 5f 74 61 67 01 a6 64 69 67 65 73 74 a1 61"
      "   82 a6 64 69 67 65 73 74 a1 62 a7 6b 65 79 5f 74 61 67 02"
      "   82 a6 64 69 67 65 73 74 a1 61 a7 6b 65 79 5f 74 61 67 01";
  auto v = Decode(Bytes(hex), Type::Set(ds));
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->Length(), 2u);
  EXPECT_EQ(
      *v,
      Value::SetOf(
          ds, {Value::ObjectOf(ds, {{"key_tag", Value::Int(2)}, {"digest", Value::String("b")}}),
               Value::ObjectOf(ds, {{"key_tag", Value::Int(1)}, {"digest", Value::String("a")}})}));
}

// One encode expectation: a value and the exact hex its encoding must equal.
struct EncodeCase {
  Value value;
  const char* hex;
};

// Each integer takes its smallest form: 80 a fixint, 300 uint16, -129 int16, 70000 uint32, 2^40
// uint64. A 32-character string needs str8. Floats always use float64, even 1e19. Sets and maps
// are written in sorted order, so "b","a" becomes "a","b". An unknown of any type, even an object,
// is the same three bytes.
TEST(MsgpackCodecTest, EncodesInTheCompactForm) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<EncodeCase> cases = {
      {Value::Null(Type::String()), "c0"},
      {Value::Unknown(DomainType()), "d4 00 00"},
      {Value::String("x"), "a1 78"},
      {Value::String(std::string(32, 'a')),
       "d9 20 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 "
       "61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61"},
      {Value::Bool(true), "c3"},
      {Value::Int(80), "50"},
      {Value::Int(-5), "fb"},
      {Value::Int(300), "cd 01 2c"},
      {Value::Int(-129), "d1 ff 7f"},
      {Value::Int(70000), "ce 00 01 11 70"},
      {Value::Int(int64_t{1} << 40), "cf 00 00 01 00 00 00 00 00"},
      {Value::Int(std::numeric_limits<int64_t>::min()), "d3 80 00 00 00 00 00 00 00"},
      {Value::Num(Number::Float(1.5)), "cb 3f f8 00 00 00 00 00 00"},
      {Value::Num(Number::Float(0.1)), "cb 3f b9 99 99 99 99 99 9a"},
      // Whole, but beyond int64: still float64, never an integer form.
      {Value::Num(Number::Float(1e19)), "cb 43 e1 58 e4 60 91 3d 00"},
      {Value::Num(Number::Float(inf)), "cb 7f f0 00 00 00 00 00 00"},
      {Value::Num(Number::Float(-inf)), "cb ff f0 00 00 00 00 00 00"},
      {Value::SetOf(Type::String(), {Value::String("b"), Value::String("a")}), "92 a1 61 a1 62"},
      {Value::MapOf(Type::Number(), {{"b", Value::Int(2)}, {"a", Value::Int(1)}}),
       "82 a1 61 01 a1 62 02"},
      {Value::ObjectOf(Type::Object({{"b", Type::Bool()}, {"a", Type::String()}}), {}),
       "82 a1 61 c0 a1 62 c0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.DebugString());
    EXPECT_EQ(Hex(Encode(c.value)), c.hex);
  }
}

// The round trip must give an equal value, and re-encoding must give the same bytes. So the
// encoding stays canonical through an unknown, nulls and a set of blocks.
TEST(MsgpackCodecTest, RealisticValueRoundTrips) {
  const Value v = DomainValue();
  const std::string bytes = Encode(v);
  auto back = Decode(bytes, DomainType());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, v) << back->DebugString();
  EXPECT_EQ(Encode(*back), bytes);
}

// One reject expectation: a case name, the input hex, the target type and text that the error must
// contain.
struct RejectCase {
  const char* name;
  const char* hex;
  Type type;
  const char* error;
};

// An object must list each of its attributes exactly once, named by a string. Numbers reject NaN
// and strings such as "0x10". Any byte after the value is "trailing". Array, map, string and ext
// headers that claim more than the input holds must fail with a length or truncation error. The
// nested case shows the full path ".contacts[0].admin".
TEST(MsgpackCodecTest, RejectsNonConformingInputWithItsPath) {
  const Type obj = Type::Object({{"a", Type::String()}, {"b", Type::Number()}});
  const std::vector<RejectCase> cases = {
      {"missing attribute", "81 a1 61 a1 78", obj, "missing attribute \"b\""},
      {"extra attribute", "83 a1 61 a1 78 a1 62 01 a1 63 01", obj, "unexpected attribute \"c\""},
      {"duplicate attribute", "82 a1 61 a1 78 a1 61 a1 79", obj, "duplicate attribute \"a\""},
      {"attribute name not a string", "82 a1 61 a1 78 01 01", obj,
       "attribute name must be a string, got integer"},
      {"map key not a string", "81 01 a1 78", Type::Map(Type::String()),
       "map key must be a string, got integer"},
      {"object given as array", "92 a1 61 a1 62", obj, "expected object, got array"},
      {"number given as bool", "c3", Type::Number(), "expected number, got bool"},
      {"bool given as string", "a4 74 72 75 65", Type::Bool(), "expected bool, got string"},
      {"invalid decimal string", "a3 61 62 63", Type::Number(), "invalid number \"abc\""},
      {"hex is not a decimal", "a4 30 78 31 30", Type::Number(), "invalid number \"0x10\""},
      {"NaN", "cb 7f f8 00 00 00 00 00 00", Type::Number(), "NaN is not a valid number"},
      {"list element", "92 a1 61 01", StringList(), "at [1]: expected string, got integer"},
      {"map entry", "81 a1 6b 01", Type::Map(Type::String()),
       "at [\"k\"]: expected string, got integer"},
      {"nested block attribute",
       // {contacts: [{admin: true, handle: "h"}], ...} with every other attribute nil.
       "88 a8 63 6f 6e 74 61 63 74 73 91 82 a5 61 64 6d 69 6e c3 a6 68 61 6e 64 6c 65 a1 68"
       " a2 69 64 c0 a4 6e 61 6d 65 c0 aa 61 75 74 6f 5f 72 65 6e 65 77 c0"
       " a6 70 65 72 69 6f 64 c0 ab 6e 61 6d 65 73 65 72 76 65 72 73 c0 a4 74 61 67 73 c0"
       " aa 64 73 5f 72 65 63 6f 72 64 73 c0",
       DomainType(), "at .contacts[0].admin: expected number, got bool"},
      {"trailing nil", "c0 c0", Type::String(), "trailing"},
      {"trailing byte after a value", "a1 78 00", Type::String(), "trailing"},
      {"empty input", "", Type::String(), "empty"},
      {"reserved byte", "c1", Type::String(), "malformed"},
      {"array32 longer than the input", "dd ff ff ff ff c0", StringList(), "length"},
      {"map32 longer than the input", "df ff ff ff ff c0 c0", Type::Map(Type::String()), "length"},
      {"str32 longer than the input", "db ff ff ff ff 78", Type::String(), "truncated"},
      {"ext32 longer than the input", "c9 ff ff ff ff 00", Type::String(), "truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = Decode(Bytes(c.hex), c.type);
    ASSERT_FALSE(v) << v->DebugString();
    EXPECT_THAT(v.error(), HasSubstr(c.error));
  }
}

// Every strictly shorter prefix of a realistic encoding must fail. The size assertion makes sure
// the loop tries more than a hundred cut points inside a nested value.
TEST(MsgpackCodecTest, EveryTruncationOfARealisticValueIsAnError) {
  const std::string bytes = Encode(DomainValue());
  ASSERT_GT(bytes.size(), 100u);
  for (size_t len = 0; len < bytes.size(); ++len) {
    auto v = Decode(std::string_view(bytes).substr(0, len), DomainType());
    EXPECT_FALSE(v) << "prefix of " << len << " bytes decoded";
  }
}

// kMaxDepth + 1 levels must fail and exactly kMaxDepth levels must decode, which pins the limit.
// Even 100000 levels, far deeper than the 200-deep type, must report nesting rather than a type
// mismatch or a crash.
TEST(MsgpackCodecTest, DeepNestingIsRejectedNotRecursed) {
  // A list type as deep as the input, so only the depth guard can stop it.
  Type deep = Type::String();
  for (int i = 0; i < 200; ++i) deep = Type::List(deep);
  for (int levels : {kMaxDepth + 1, 200, 100000}) {
    SCOPED_TRACE(levels);
    // Each '\x91' is a one-element array header, so the input nests levels deep and ends in a
    // single nil.
    std::string bytes(static_cast<size_t>(levels), '\x91');
    bytes += '\xc0';
    auto v = Decode(bytes, deep);
    ASSERT_FALSE(v);
    EXPECT_THAT(v.error(), HasSubstr("nested"));
  }
  std::string ok(static_cast<size_t>(kMaxDepth), '\x91');
  ok += '\xc0';
  EXPECT_TRUE(Decode(ok, deep));
}

// Random and mutated inputs must come back as a value or an error, never a crash or a
// hang; whatever decodes must re-encode to something that decodes to the same value.
TEST(MsgpackCodecTest, GarbageNeverCrashes) {
  // A fixed seed makes every run draw the same inputs, so a failure can be reproduced.
  std::mt19937 rng(20240611);
  const std::string valid = Encode(DomainValue());
  // Header bytes that start containers and lengths, so that random input goes deep.
  const std::string headers = Bytes("91 92 9f 81 82 8f dc dd de df d9 da db c4 c7 c9 d4 cb ca a1");
  // Four target types of different shapes, taken in turn by i.
  const std::vector<Type> types = {DomainType(), Type::String(), Type::List(StringList()),
                                   Type::Map(Type::Set(Type::Number()))};
  int decoded = 0;
  // Even iterations build up to 47 bytes, about a third of them drawn from headers. Odd iterations
  // overwrite 1 to 4 random bytes of a valid encoding.
  for (int i = 0; i < 4000; ++i) {
    std::string input;
    if (i % 2 == 0) {
      // rng() % 48 ranges from 0 to 47, so empty input is among the cases.
      size_t len = rng() % 48;
      for (size_t k = 0; k < len; ++k) {
        input += rng() % 3 == 0 ? headers[rng() % headers.size()] : static_cast<char>(rng());
      }
    } else {
      input = valid;
      for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k) {
        input[rng() % input.size()] = static_cast<char>(rng());
      }
    }
    const Type& t = types[static_cast<size_t>(i) % types.size()];
    auto v = Decode(input, t);
    // A rejection must still explain itself with a nonempty message.
    if (!v) {
      EXPECT_FALSE(v.error().empty());
      continue;
    }
    ++decoded;
    // A decoded value must carry the requested type, and encoding then decoding it must give an
    // equal value. The same bytes are not required here.
    EXPECT_EQ(v->type(), t);
    auto again = Decode(Encode(*v), t);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *v);
  }
  // Mutations of a valid value often stay valid; the round trip above saw real values.
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace tfplugin::msgpack_codec
