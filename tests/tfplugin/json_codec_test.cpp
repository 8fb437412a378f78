/*
 * Tests of the JSON codec against a type. A realistic nested value must encode to one exact text
 * and decode back equal. Each JSON form must decode to the right number kind. Extra keys, wrong
 * kinds, malformed or over-deep input, and values JSON cannot hold must fail, with a message that
 * names the path and stays valid UTF-8. DomainType, DomainValue and kDomainJson describe one value
 * in its two forms, so a change to one must be made to all three.
 */
#include "tfplugin/json_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tfplugin/utf8.h"

namespace tfplugin::json_codec {
namespace {

using ::testing::HasSubstr;

// ContactType is the element type of the "contacts" list, and both DomainType and DomainValue are
// built from it.
Type ContactType() { return Type::Object({{"admin", Type::Number()}, {"handle", Type::String()}}); }
Type DomainType() {
  return Type::Object({
      {"id", Type::String()},
      {"name", Type::String()},
      {"auto_renew", Type::Bool()},
      {"period", Type::Number()},
      {"nameservers", Type::List(Type::String())},
      {"tags", Type::Map(Type::String())},
      {"contacts", Type::List(ContactType())},
      {"ports", Type::Set(Type::Number())},
  });
}

// The exact text Encode(DomainValue()) must produce. Keys are sorted, and "ports" is ascending
// although the set was built as 443, 53. "period" stays 2.5, and the null "team" tag is written as
// null rather than dropped. The test compares byte for byte, so any change in key order, spacing
// or number form breaks it.
constexpr const char* kDomainJson =
    R"({"auto_renew":true,"contacts":[{"admin":300,"handle":"H-1"}],"id":"d-1",)"
    R"("name":"example.test","nameservers":["ns1.example.net","ns2.example.net"],)"
    R"("period":2.5,"ports":[53,443],"tags":{"env":"prod","team":null}})";

// Attributes are listed here in a different order from kDomainJson. A match with that text
// therefore shows that the encoder orders keys itself.
Value DomainValue() {
  const Type s = Type::String();
  return Value::ObjectOf(
      DomainType(),
      {{"id", Value::String("d-1")},
       {"name", Value::String("example.test")},
       {"auto_renew", Value::Bool(true)},
       {"period", Value::Num(Number::Float(2.5))},
       {"nameservers",
        Value::ListOf(s, {Value::String("ns1.example.net"), Value::String("ns2.example.net")})},
       {"tags", Value::MapOf(s, {{"env", Value::String("prod")}, {"team", Value::Null(s)}})},
       {"contacts",
        Value::ListOf(ContactType(),
                      {Value::ObjectOf(ContactType(), {{"admin", Value::Int(300)},
                                                       {"handle", Value::String("H-1")}})})},
       {"ports", Value::SetOf(Type::Number(), {Value::Int(443), Value::Int(53)})}});
}

// Checks both directions: the exact text first, then that decoding that text against DomainType
// gives back a value equal to the one encoded.
TEST(JsonCodecTest, RealisticValueEncodesExactlyAndRoundTrips) {
  auto text = Encode(DomainValue());
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, kDomainJson);
  auto back = Decode(*text, DomainType());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, DomainValue());
}

// One decode expectation: the JSON text, the type it is decoded against, and the value it must
// yield.
struct DecodeCase {
  const char* json;
  Type type;
  Value want;
};

// A null becomes a typed null for any type. Integers up to the int64 limits stay integers, while
// larger ones become floats. A whole "1.0" becomes Int(1), and quoted numbers are accepted. A set
// drops the repeated 3, while a list keeps both copies.
TEST(JsonCodecTest, DecodesEachJsonForm) {
  const Type n = Type::Number();
  const Type obj = Type::Object({{"a", Type::String()}, {"b", Type::List(n)}});
  const std::vector<DecodeCase> cases = {
      {"null", Type::String(), Value::Null(Type::String())},
      {"null", obj, Value::Null(obj)},
      {R"("x")", Type::String(), Value::String("x")},
      {"true", Type::Bool(), Value::Bool(true)},
      {"-7", n, Value::Int(-7)},
      {"9223372036854775807", n, Value::Int(std::numeric_limits<int64_t>::max())},
      {"-9223372036854775808", n, Value::Int(std::numeric_limits<int64_t>::min())},
      // Beyond 2^53: must not pass through a double.
      {"9007199254740993", n, Value::Int(9007199254740993)},
      {"18446744073709551615", n, Value::Num(Number::Float(18446744073709551615.0))},
      {"123456789012345678901234567890", n, Value::Num(Number::Float(1.2345678901234568e29))},
      {"0.1", n, Value::Num(Number::Float(0.1))},
      {"1.0", n, Value::Int(1)},
      {R"("0.1")", n, Value::Num(Number::Float(0.1))},
      {R"("9007199254740993")", n, Value::Int(9007199254740993)},
      {"[3,1,3]", Type::Set(n), Value::SetOf(n, {Value::Int(1), Value::Int(3)})},
      {"[3,1,3]", Type::List(n), Value::ListOf(n, {Value::Int(3), Value::Int(1), Value::Int(3)})},
      {R"({"k":1})", Type::Map(n), Value::MapOf(n, {{"k", Value::Int(1)}})},
      // A missing key is null; a null list stays null rather than becoming empty.
      {"{}", obj, Value::ObjectOf(obj, {})},
      {R"({"b":null})", obj, Value::ObjectOf(obj, {})},
      {R"({"b":[]})", obj, Value::ObjectOf(obj, {{"b", Value::ListOf(n, {})}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto v = Decode(c.json, c.type);
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(*v, c.want) << v->DebugString();
    // Exactness matters, not only equality: an integer must stay an integer.
    if (c.type == n && !c.want.IsNull()) {
      // Checked only for plain number cases that are not null. For example, "1.0" must give
      // IsInt() true and "0.1" must give false, which equality alone might not show.
      EXPECT_EQ(v->AsNumber().IsInt(), c.want.AsNumber().IsInt());
    }
  }
}

// Strict decoding must reject a key that the type lacks, with this exact message. With
// ignore_unknown_attributes the key is dropped and the rest still decodes.
TEST(JsonCodecTest, ExtraKeysFailUnlessIgnored) {
  const Type obj = Type::Object({{"name", Type::String()}});
  const char* stale = R"({"name":"a","legacy_flag":true})";
  auto strict = Decode(stale, obj);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error(), R"(unexpected attribute "legacy_flag")");

  auto lenient = Decode(stale, obj, {.ignore_unknown_attributes = true});
  ASSERT_TRUE(lenient) << lenient.error();
  EXPECT_EQ(*lenient, Value::ObjectOf(obj, {{"name", Value::String("a")}}));

  // Nested objects are lenient too: stored blocks carry stale keys the same way.
  const Type outer = Type::Object({{"block", Type::List(obj)}});
  EXPECT_TRUE(
      Decode(R"({"block":[{"name":"a","gone":1}]})", outer, {.ignore_unknown_attributes = true}));
  // Without the option, the nested error is prefixed with the path to the offending block element,
  // ".block[0]".
  auto nested = Decode(R"({"block":[{"name":"a","gone":1}]})", outer);
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error(), R"(at .block[0]: unexpected attribute "gone")");
}

struct RejectCase {
  const char* json;
  Type type;
  const char* error;
};

// Each error need only contain the expected text, so an outer prefix is allowed. Paths use ".name"
// for attributes, "[i]" for list elements and ["key"] for map entries. "1e400" is out of double
// range and must be rejected as invalid JSON, the same as trailing tokens and empty input.
TEST(JsonCodecTest, RejectsNonConformingInputWithItsPath) {
  const std::vector<RejectCase> cases = {
      {R"({"contacts":[{"admin":"x"}]})", DomainType(),
       R"(at .contacts[0].admin: invalid number "x")"},
      {R"({"contacts":[{"admin":true}]})", DomainType(),
       "at .contacts[0].admin: expected number, got bool"},
      {R"({"tags":{"env":1}})", DomainType(), R"(at .tags["env"]: expected string, got number)"},
      {R"({"ports":[1,"a"]})", DomainType(), R"(at .ports[1]: invalid number "a")"},
      {"[1]", DomainType(), "expected object, got array"},
      {R"("true")", Type::Bool(), "expected bool, got string"},
      {"1", Type::String(), "expected string, got number"},
      {R"({"a":1,)", DomainType(), "invalid JSON"},
      {"1 2", Type::Number(), "invalid JSON"},
      {"", Type::Number(), "invalid JSON"},
      {"1e400", Type::Number(), "invalid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto v = Decode(c.json, c.type);
    ASSERT_FALSE(v) << v->DebugString();
    EXPECT_THAT(v.error(), HasSubstr(c.error));
  }
}

// Every proper prefix of kDomainJson, from empty up to one byte short, must fail. No cut may
// happen to yield a valid value.
TEST(JsonCodecTest, MalformedAndDeepInputIsAnErrorNotACrash) {
  const std::string text = kDomainJson;
  for (size_t len = 0; len < text.size(); ++len) {
    EXPECT_FALSE(Decode(text.substr(0, len), DomainType())) << len;
  }
  // With 100 levels the brackets match the 100-deep list type exactly, yet decoding must still
  // fail with "nested", so the depth limit sits below 100. The 200000 case requires the guard to
  // stop very deep input with an error rather than a crash.
  Type deep = Type::String();
  for (int i = 0; i < 100; ++i) deep = Type::List(deep);
  for (size_t levels : {size_t{100}, size_t{200000}}) {
    std::string nested = std::string(levels, '[') + std::string(levels, ']');
    auto v = Decode(nested, deep);
    ASSERT_FALSE(v);
    EXPECT_THAT(v.error(), HasSubstr("nested"));
  }
}

// Found by fuzzing: error texts travel to the host in protocol strings, which must be
// valid UTF-8, and a key that is not must not stop the encoder with an exception.
TEST(JsonCodecTest, ErrorTextsAreValidUtf8WhateverTheInput) {
  // The parser quotes the bytes it last read: here the first byte of "Ü".
  auto decoded = Decode(
      "\xc3\x9c"
      "berlastet",
      Type::String());
  // The message must still carry the "invalid JSON: " prefix and be valid UTF-8, even though the
  // byte it quotes starts a multi-byte character.
  ASSERT_FALSE(decoded);
  EXPECT_TRUE(IsValidUtf8(decoded.error())) << decoded.error();
  EXPECT_THAT(decoded.error(), HasSubstr("invalid JSON: "));

  // A map key "\xab" that is not UTF-8 holds an unknown, so Encode fails. The path in that error
  // must show the key as U+FFFD ("\xef\xbf\xbd") rather than the raw byte.
  Value unknown_under_bad_key =
      Value::MapOf(Type::String(), {{"\xab", Value::Unknown(Type::String())}});
  auto encoded = Encode(unknown_under_bad_key);
  ASSERT_FALSE(encoded);
  EXPECT_TRUE(IsValidUtf8(encoded.error())) << encoded.error();
  EXPECT_THAT(encoded.error(), HasSubstr("[\"\xef\xbf\xbd\"]"));
}

// Unknowns, infinity and non-UTF-8 strings must make Encode fail. When the bad value is nested,
// the error carries the attribute path, such as "at .size: ".
TEST(JsonCodecTest, EncodeRefusesWhatJsonCannotHold) {
  const Type obj = Type::Object({{"id", Type::String()}, {"size", Type::Number()}});
  struct Case {
    Value value;
    const char* error;
  };
  const std::vector<Case> cases = {
      {Value::Unknown(Type::String()), "unknown"},
      {Value::ObjectOf(obj, {{"id", Value::Unknown(Type::String())}}), "at .id: "},
      {Value::ObjectOf(
           obj, {{"size", Value::Num(Number::Float(std::numeric_limits<double>::infinity()))}}),
       "at .size: "},
      {Value::String("\xff\xfe"), "UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.DebugString());
    auto text = Encode(c.value);
    ASSERT_FALSE(text) << *text;
    EXPECT_THAT(text.error(), HasSubstr(c.error));
  }
  // The success counterpart: an object built with no attributes encodes each one as an explicit
  // null, in key order.
  auto nulls = Encode(Value::ObjectOf(obj, {}));
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_EQ(*nulls, R"({"id":null,"size":null})");
}

}  // namespace
}  // namespace tfplugin::json_codec
