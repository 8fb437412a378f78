#include "zarvo/internal/api/response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "zarvo/internal/api/utf8.h"

namespace zarvo::internal::api {
namespace {

TEST(ResponseTest, DecodesObjectsWithEveryNumberAsDouble) {
  auto r = Response::Decode(R"({"code": 1000, "resData": {"id": 42, "list": [1, 2.5, -3]},
                                "big": 123456789012345678901234567890})");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_TRUE(r->Members()["code"].is_number_float());
  EXPECT_EQ(r->Code(), 1000);
  EXPECT_TRUE(r->Members()["resData"]["id"].is_number_float());
  EXPECT_EQ(r->Members()["resData"]["id"].get<double>(), 42);
  EXPECT_TRUE(r->Members()["resData"]["list"][0].is_number_float());
  EXPECT_TRUE((*r)["big"].is_number_float());
  EXPECT_TRUE((*r)["absent"].is_null());
  EXPECT_FALSE(r->Contains("absent"));
}

TEST(ResponseTest, LaterDuplicateMemberWins) {
  auto r = Response::Decode(R"({"code": 2400, "code": 1000, "x": {"a": 1, "a": "two"}})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Code(), 1000);
  EXPECT_EQ((*r)["x"]["a"], "two");
}

TEST(ResponseTest, NullBodyIsAnEmptyResponse) {
  auto r = Response::Decode("null");
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->Members().empty());
  EXPECT_TRUE(std::isnan(r->Code()));
  EXPECT_EQ(r->ApiError(), "{}");
}

TEST(ResponseTest, BodiesThatAreNoObjectFailToDecode) {
  const std::pair<const char*, const char*> cases[] = {
      {"[1, 2]", "json: cannot unmarshal array into a response object"},
      {"\"text\"", "json: cannot unmarshal string into a response object"},
      {"1000", "json: cannot unmarshal number into a response object"},
      {"true", "json: cannot unmarshal bool into a response object"},
  };
  for (const auto& [body, message] : cases) {
    auto r = Response::Decode(body);
    ASSERT_FALSE(r.has_value()) << body;
    EXPECT_EQ(r.error().Message(), message);
  }
  for (const char* not_json : {"", "<html><body>Bad Gateway</body></html>", "{\"code\": 1000",
                               "{\"code\": 1000} trailing", "{\"code\": 1e400}"}) {
    auto r = Response::Decode(not_json);
    ASSERT_FALSE(r.has_value()) << not_json;
    EXPECT_TRUE(r.error().Message().starts_with("json: ")) << r.error().Message();
  }
}

TEST(ResponseTest, InvalidUtf8InTextsReadsAsReplacementCharacter) {
  auto r = Response::Decode(
      "{\"msg\": \"a\xff"
      "b\"}");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ((*r)["msg"],
            "a\xef\xbf\xbd"
            "b");
}

TEST(ResponseTest, DeepNestingIsRefusedInsteadOfExhaustingTheStack) {
  auto nested = [](int levels) {
    return "{\"x\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  // 64 levels (the object itself and 63 lists) are read, and quoted back as they came.
  auto deepest = Response::Decode(nested(64));
  ASSERT_TRUE(deepest.has_value()) << deepest.error().Message();
  EXPECT_EQ(deepest->ApiError(), nested(64));
  for (int levels : {65, 4000, 20000}) {
    auto r = Response::Decode(nested(levels));
    ASSERT_FALSE(r.has_value()) << levels;
    EXPECT_EQ(r.error().Message(),
              "json: reply not in expected format (nested more than 64 levels deep)");
  }
  // Brackets inside texts do not count.
  auto quoted = Response::Decode("{\"x\":\"" + std::string(20000, '[') + "\"}");
  EXPECT_TRUE(quoted.has_value());
}

TEST(ResponseTest, LongRepliesAreQuotedByTheirStartAndLength) {
  // Just within the bound: quoted whole.
  std::string filler(kMaxQuotedReply - std::string(R"({"msg":""})").size(), 'a');
  auto fits = Response::Decode(R"({"msg":")" + filler + R"("})");
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->ApiError(), R"({"msg":")" + filler + R"("})");
  // One byte more: the start, then the length. A cut never splits a character, here a
  // three-byte one that straddles the bound.
  std::string euro = "\xe2\x82\xac";
  std::string text = std::string(kMaxQuotedReply - 9, 'b') + euro + "tail";
  auto long_reply = Response::Decode(R"({"msg":")" + text + R"("})");
  ASSERT_TRUE(long_reply.has_value());
  std::string whole = R"({"msg":")" + text + R"("})";
  std::string quoted = long_reply->ApiError();
  EXPECT_EQ(quoted, whole.substr(0, kMaxQuotedReply - 1) + "... (" + std::to_string(whole.size()) +
                        " bytes in all)");
}

// Found by fuzzing: a page that starts with a non-ASCII letter made the parser quote half
// a character, and the error text reaches the host in a protocol string.
TEST(ResponseTest, DecodeErrorsAreValidUtf8) {
  auto r = Response::Decode(
      "\xc3\x9c"
      "berlastet");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(IsValidUtf8(r.error().Message())) << r.error().Message();
}

TEST(ResponseTest, CodeIsNaNWhenMissingOrNotANumber) {
  for (const char* body : {R"({})", R"({"code": "1000"})", R"({"code": null})",
                           R"({"code": [1000]})", R"({"code": true})"}) {
    auto r = Response::Decode(body);
    ASSERT_TRUE(r.has_value()) << body;
    double code = r->Code();
    EXPECT_TRUE(std::isnan(code)) << body;
    EXPECT_FALSE(code == 1000 || code == 1001 || code == 2200) << body;
  }
}

TEST(ResponseTest, ApiErrorIsCompactSortedAndKeepsWholeNumbersWhole) {
  auto r = Response::Decode(
      R"({"runtime": 0.0125, "msg": "Object <x> & y", "code": 1000.0, "resData": {"b": 2, "a": 1}})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->ApiError(),
            R"({"code":1000,"msg":"Object \u003cx\u003e \u0026 y","resData":{"a":1,"b":2},)"
            R"("runtime":0.0125})");
}

// Found by fuzzing: the integer -0 lost its sign, so a reply quoted in a diagnostic and
// read again was not the reply the registrar sent.
TEST(ResponseTest, NegativeZeroKeepsItsSignWhateverItsSpelling) {
  struct Case {
    const char* body;
    const char* quoted;
  } cases[] = {
      {R"({"a": -0})", R"({"a":-0})"},
      {R"({"a": [-0, 0, -0.0, -0e0, 1e-0, -0]})", R"({"a":[-0,0,-0,-0,1,-0]})"},
      {R"({"a": "-0", "b": "x\"-0"})", R"({"a":"-0","b":"x\"-0"})"},
      {"{\"c\xff\xff\": 10123523456789032345678901234567890, \"list\": [1, 2,5, -0e-0, null], "
       "\"code\": 2400}",
       "{\"code\":2400,\"c\xef\xbf\xbd\xef\xbf\xbd\":1.0123523456789032e+34,\"list\":[1,2,5,-0,"
       "null]}"},
  };
  for (const auto& c : cases) {
    auto r = Response::Decode(c.body);
    ASSERT_TRUE(r.has_value()) << c.body;
    EXPECT_EQ(r->ApiError(), c.quoted) << c.body;
    auto again = Response::Decode(r->ApiError());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->ApiError(), r->ApiError()) << "the quote, read again, quotes the same";
  }
  // A body that does not parse is reported at its own positions.
  auto bad = Response::Decode(R"({"a": -0, "b": })");
  ASSERT_FALSE(bad.has_value());
  EXPECT_THAT(bad.error().Message(), ::testing::HasSubstr("column 16"));
}

}  // namespace
}  // namespace zarvo::internal::api
