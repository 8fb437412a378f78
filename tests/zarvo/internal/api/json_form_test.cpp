#include "zarvo/internal/api/json_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace zarvo::internal::api {
namespace {

using nlohmann::json;

std::string Encode(const json& value) {
  auto text = MarshalJson(value);
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().Message());
  return text ? *text : std::string();
}

TEST(JsonFormTest, ObjectsAreCompactAndSortedByByteOrder) {
  json value = json::parse(R"({"b": 1, "a": [true, null, "x", {"z": {}, "Z": []}], "\u00e9": 2})");
  // "Z" (0x5a) sorts before "z" (0x7a), and the two-byte "é" after every ASCII name.
  EXPECT_EQ(Encode(value), "{\"a\":[true,null,\"x\",{\"Z\":[],\"z\":{}}],\"b\":1,\"\xc3\xa9\":2}");
}

struct StringCase {
  const char* name;
  std::string input;
  std::string encoded;
};

TEST(JsonFormTest, StringEscapes) {
  const StringCase cases[] = {
      {"html characters", "<a href=\"x\">&</a>",
       R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"line and paragraph separators",
       "a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       R"("a\u2028b\u2029")"},
      {"control characters", std::string("\x01\b\f\n\r\t\x1f\x7f", 8),
       "\"\\u0001\\b\\f\\n\\r\\t\\u001f\x7f\""},
      {"backslash", "a\\b", R"("a\\b")"},
      {"valid multibyte kept as is", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"lone invalid byte",
       "a\xff"
       "b",
       R"("a\ufffdb")"},
      {"cut-off sequence: each byte replaced", "\xe2\x82", R"("\ufffd\ufffd")"},
      {"surrogate code point", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"overlong form", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"nul", std::string("a\0b", 3), R"("a\u0000b")"},
  };
  for (const auto& c : cases) {
    // nlohmann::json holds any bytes in a string; only dump() would object to them.
    EXPECT_EQ(Encode(json(c.input)), c.encoded) << c.name;
    // Member names take the same escapes.
    EXPECT_EQ(Encode(json::object({{c.input, 1}})), "{" + c.encoded + ":1}") << c.name;
  }
}

TEST(JsonFormTest, NumbersInShortestForm) {
  const std::pair<json, const char*> cases[] = {
      {json(1000.0), "1000"},
      {json(1001), "1001"},
      {json(-1.5), "-1.5"},
      {json(0.1), "0.1"},
      {json(12345.9), "12345.9"},
      {json(-0.0), "-0"},
      {json(0.0), "0"},
      {json(1e20), "100000000000000000000"},
      {json(1e21), "1e+21"},
      {json(0.000001), "0.000001"},
      {json(1e-7), "1e-7"},
      {json(1.5e-10), "1.5e-10"},
      {json(5e-324), "5e-324"},
      {json(1.7976931348623157e308), "1.7976931348623157e+308"},
      {json(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
      {json(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {json(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(Encode(value), text) << value.dump();
}

TEST(JsonFormTest, ValuesJsonCannotExpressFail) {
  const std::pair<json, const char*> cases[] = {
      {json::object({{"x", std::nan("")}}), "json: unsupported value: NaN"},
      {json::array({std::numeric_limits<double>::infinity()}), "json: unsupported value: +Inf"},
      {json(-std::numeric_limits<double>::infinity()), "json: unsupported value: -Inf"},
      {json::binary({1, 2}), "json: unsupported type: binary"},
  };
  for (const auto& [value, message] : cases) {
    auto text = MarshalJson(value);
    ASSERT_FALSE(text.has_value()) << message;
    EXPECT_EQ(text.error().Message(), message);
  }
}

}  // namespace
}  // namespace zarvo::internal::api
