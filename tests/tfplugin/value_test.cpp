/*
 * Checks the value model's identity and ordering rules. Number compares integers and doubles by
 * exact value and parses only plain decimal text, keeping whole results as integers. Value
 * equality depends on kind, type and content, and a set takes one canonical shape whatever its
 * input order, merging equal elements only when they are wholly known. Type survives a round trip
 * through its JSON form. Many cases sit near 2^63, where an int64 converted to double rounds, so a
 * naive comparison would call distinct numbers equal.
 */
#include "tfplugin/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tfplugin {
namespace {

// kMax is 2^63 - 1. The double 9223372036854775808.0 used below is 2^63, the first whole double
// past it, and kMax itself rounds to that double when converted.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Each case checks equality both ways and order one way. For example, Int(9200000000000000001)
// converted to double rounds to 9.2e18, because doubles there are 1024 apart. A comparison through
// double would therefore call it equal to Float(9.2e18), but the expected result is less.
TEST(NumberTest, ComparesByExactNumericValue) {
  struct Case {
    Number a, b;
    bool equal, less;
  };
  const std::vector<Case> cases = {
      {Number::Int(1), Number::Float(1.0), true, false},
      {Number::Int(0), Number::Float(0.5), false, true},
      {Number::Float(-0.5), Number::Int(0), false, true},
      {Number::Float(2.5), Number::Float(2.5), true, false},
      // Doubles near 2^63 are whole; an integer beside them must not round onto them.
      {Number::Int(9200000000000000000), Number::Float(9.2e18), true, false},
      {Number::Float(9.2e18), Number::Int(9200000000000000001), false, true},
      {Number::Int(kMax), Number::Float(9223372036854775808.0), false, true},
      {Number::Int(std::numeric_limits<int64_t>::min()), Number::Float(-9223372036854775808.0),
       true, false},
      {Number::Float(-1e19), Number::Int(std::numeric_limits<int64_t>::min()), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.ToString() + " vs " + c.b.ToString());
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
    EXPECT_EQ(c.a < c.b, c.less);
    // When a < b is expected, b < a must be false; cases with less set to false put no constraint
    // on b < a.
    EXPECT_FALSE(c.b < c.a && c.less);
  }
}

TEST(NumberTest, ParsesPlainDecimalsOnly) {
  struct Case {
    const char* text;
    Number want;
  };
  const std::vector<Case> good = {
      {"0", Number::Int(0)},
      {"-42", Number::Int(-42)},
      {"+7", Number::Int(7)},
      {"9223372036854775807", Number::Int(kMax)},
      {"1.0", Number::Int(1)},
      {"1e3", Number::Int(1000)},
      {"0.1", Number::Float(0.1)},
      {"-2.5E-1", Number::Float(-0.25)},
      {".5", Number::Float(0.5)},
      {"123456789012345678901234567890", Number::Float(1.2345678901234568e29)},
      {"1e400", Number::Float(std::numeric_limits<double>::infinity())},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    auto n = Number::Parse(c.text);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, c.want);
    // Equality is numeric, so Int(1) and Float(1.0) compare equal; the IsInt check pins that "1.0"
    // and "1e3" become integers while "1e400" stays a double.
    EXPECT_EQ(n->IsInt(), c.want.IsInt());
  }
  // Rejected inputs: empty or sign-only text, surrounding spaces, hex, words for infinity or NaN,
  // a comma, a doubled sign and an exponent with no digits.
  for (const char* bad : {"", "-", ".", "abc", "0x10", " 1", "1 ", "1e", "1e+", "inf", "nan",
                          "Infinity", "1,5", "--1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Number::Parse(bad));
  }
}

TEST(ValueTest, EqualityIsByContentAndType) {
  const Type s = Type::String();
  EXPECT_EQ(Value::Int(1), Value::Num(Number::Float(1.0)));
  EXPECT_EQ(Value::Null(s), Value::Null(s));
  EXPECT_NE(Value::Null(s), Value::Null(Type::Number()));
  EXPECT_NE(Value::Null(s), Value::Unknown(s));
  EXPECT_NE(Value::ListOf(s, {Value::String("a")}), Value::SetOf(s, {Value::String("a")}));
  EXPECT_NE(Value::ListOf(s, {Value::String("a"), Value::String("b")}),
            Value::ListOf(s, {Value::String("b"), Value::String("a")}));
  const Type obj = Type::Object({{"a", s}, {"b", Type::Number()}});
  // Omitting attribute b must equal giving it an explicit null of its type.
  EXPECT_EQ(Value::ObjectOf(obj, {{"a", Value::String("x")}}),
            Value::ObjectOf(obj, {{"a", Value::String("x")}, {"b", Value::Null(Type::Number())}}));
}

TEST(ValueTest, SetsAreOrderIndependentAndMergeEqualElements) {
  const Type n = Type::Number();
  // Integers next to a whole double near 2^63: an inconsistent order would leave the
  // "same" set in different shapes depending on input order.
  std::vector<Value> elems = {Value::Int(kMax),
                              Value::Int(kMax - 1),
                              Value::Num(Number::Float(9223372036854775808.0)),
                              Value::Int(3),
                              Value::Num(Number::Float(3.0)),
                              Value::Num(Number::Float(2.5))};
  const Value first = Value::SetOf(n, elems);
  // Int(3) and Float(3.0) merge into one element, leaving five. kMax, kMax - 1 and 2^63 stay three
  // distinct elements, although all three convert to the same double.
  EXPECT_EQ(first.Length(), 5u);
  // Sorting first makes next_permutation start from the smallest arrangement under the same
  // comparator, so the loop visits every distinct ordering of the six inputs.
  std::sort(elems.begin(), elems.end(),
            [](const Value& a, const Value& b) { return a.DebugString() < b.DebugString(); });
  do {
    Value s = Value::SetOf(n, elems);
    ASSERT_EQ(s, first) << s.DebugString() << " vs " << first.DebugString();
    // Matching DebugString also requires the same element order inside the set, not just equal
    // membership.
    ASSERT_EQ(s.DebugString(), first.DebugString());
  } while (std::next_permutation(elems.begin(), elems.end(), [](const Value& a, const Value& b) {
    return a.DebugString() < b.DebugString();
  }));
}

TEST(ValueTest, SetElementsThatAreNotWhollyKnownNeverMerge) {
  const Type obj = Type::Object({{"name", Type::String()}});
  const Value pending = Value::ObjectOf(obj, {{"name", Value::Unknown(Type::String())}});
  const Value known = Value::ObjectOf(obj, {{"name", Value::String("a")}});
  Value s = Value::SetOf(obj, {pending, known, pending, known});
  // The two copies of known merge, but both copies of pending remain, giving three; two bare
  // unknown strings likewise stay two.
  EXPECT_EQ(s.Length(), 3u);
  EXPECT_EQ(
      Value::SetOf(Type::String(), {Value::Unknown(Type::String()), Value::Unknown(Type::String())})
          .Length(),
      2u);
}

TEST(TypeTest, JsonRoundTrips) {
  for (const char* json :
       {R"("string")", R"("number")", R"("bool")", R"(["set","string"])", R"(["map","string"])",
        R"(["list",["object",{"name":"string","port":"number"}]])",
        R"(["object",{"a":["set",["map","bool"]],"b":["object",{}]}])"}) {
    SCOPED_TRACE(json);
    auto t = Type::FromJson(json);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->ToJson(), json);
    EXPECT_EQ(Type::FromJson(t->ToJson()), t);
  }
  // Attributes given out of order in JSON parse to the same Type as one built with them sorted by
  // name.
  EXPECT_EQ(Type::FromJson(R"(["list",["object",{"p":"number","n":"string"}]])"),
            Type::List(Type::Object({{"n", Type::String()}, {"p", Type::Number()}})));
  // Rejected: empty and non-JSON text, an unknown primitive name, a list without an element type,
  // an unsupported tuple kind, object attributes that are not a JSON object, and a misspelled
  // nested type.
  for (const char* bad : {"", "nonsense", R"("integer")", R"(["list"])", R"(["tuple",["string"]])",
                          R"(["object","string"])", R"(["list",["set","strin"]])"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Type::FromJson(bad));
  }
}

}  // namespace
}  // namespace tfplugin
