/*
 * Tests the JSON form of cookie files: how AppendJsonString escapes strings, the compact text
 * EncodeCookieFile writes, and how DecodeCookieFile answers each kind of input. Decoding has three
 * outcomes, and the tests keep them apart. Invalid JSON is an error whose message says "parse
 * error". Valid JSON of the wrong shape gives a result with format_problem set and no entries.
 * Anything else gives a result holding entries. Round trips encode, decode and encode again, then
 * compare the text, with bytes that are not valid UTF-8 replaced along the way.
 */
#include "zarvo/internal/api/cookie_json.h"
#include "zarvo/internal/api/json_form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "zarvo/internal/api/utf8.h"

namespace zarvo::internal::api {
namespace {

using ::testing::HasSubstr;

// AppendJsonString appends to the string it is given, so starting from an empty one yields only
// the quoted, escaped form.
std::string JsonString(std::string_view s) {
  std::string out;
  AppendJsonString(out, s);
  return out;
}

// Found by fuzzing: the parser's message quotes the bytes it last read, which may end
// inside a character; the text reaches the host through the configure diagnostic.
TEST(CookieJsonTest, ErrorTextsAreValidUtf8) {
  // The array holds non-ASCII bytes that are no JSON value, so parsing fails just after reading
  // them.
  auto decoded = DecodeCookieFile(
      "[\xc3\x9c"
      "]");
  ASSERT_FALSE(decoded.has_value());
  // Streaming the message shows the offending bytes when the check fails.
  EXPECT_TRUE(IsValidUtf8(decoded.error().Message())) << decoded.error().Message();
}

TEST(CookieJsonTest, EscapesStrings) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"<tag>&amp;", R"("\u003ctag\u003e\u0026amp;")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      {"\x7f/", "\"\x7f/\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8d\xaa",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8d\xaa\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      // Each byte that is not part of valid UTF-8 becomes one replacement escape.
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xc3", R"("\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong "/"
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
  };
  // The expected text labels a failing case.
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.out;
}

// Every field is set away from its default, so a dropped or misplaced key shows in the encoded
// text. "a<b" checks escaping inside entries, and the times carry offsets and fractions.
CookieEntry SampleEntry() {
  CookieEntry e;
  e.name = "session";
  e.value = "a<b";
  e.domain = "example.com";
  e.path = "/api";
  e.secure = true;
  e.http_only = false;
  e.persistent = true;
  e.host_only = true;
  e.expires = *CookieTime::Parse("2030-01-01T00:00:00Z");
  e.creation = *CookieTime::Parse("2024-05-06T07:08:09.5+02:00");
  e.last_access = *CookieTime::Parse("2024-05-06T07:08:10.000000001+02:00");
  e.updated = *CookieTime::Parse("2024-05-06T07:08:09.5+02:00");
  e.canonical_host = "api.example.com";
  return e;
}

TEST(CookieJsonTest, WritesEntriesCompactInKeyOrder) {
  CookieEntry e = SampleEntry();
  // The output is one line with no spaces, with the keys in the order shown, then a newline.
  EXPECT_EQ(EncodeCookieFile({&e}),
            R"([{"Name":"session","Value":"a\u003cb","Domain":"example.com","Path":"/api",)"
            R"("Secure":true,"HttpOnly":false,"Persistent":true,"HostOnly":true,)"
            R"("Expires":"2030-01-01T00:00:00Z","Creation":"2024-05-06T07:08:09.5+02:00",)"
            R"("LastAccess":"2024-05-06T07:08:10.000000001+02:00",)"
            R"("Updated":"2024-05-06T07:08:09.5+02:00","CanonicalHost":"api.example.com"}])"
            "\n");
  // An empty list is written as JSON null, not as [].
  EXPECT_EQ(EncodeCookieFile({}), "null\n");
}

TEST(CookieJsonTest, ReadsBackWhatItWrites) {
  CookieEntry a = SampleEntry();
  CookieEntry b = SampleEntry();
  // b gets a byte that is not valid UTF-8 and a session expiry, so the round trip covers
  // replacement and the session-expiry value.
  b.name = "other\xff";
  b.persistent = false;
  b.expires = CookieTime::SessionExpiry();
  std::string text = EncodeCookieFile({&a, &b});
  auto decoded = DecodeCookieFile(text);
  ASSERT_TRUE(decoded);
  ASSERT_FALSE(decoded->format_problem);
  ASSERT_EQ(decoded->entries.size(), 2u);
  EXPECT_EQ(decoded->entries[1].name, "other\xef\xbf\xbd");
  std::vector<const CookieEntry*> again;
  for (const auto& e : decoded->entries) again.push_back(&e);
  CookieEntry b_replaced = b;
  b_replaced.name = "other\xef\xbf\xbd";
  // Comparing the re-encoded text checks every field, times included, down to the byte.
  EXPECT_EQ(EncodeCookieFile(again), EncodeCookieFile({&a, &b_replaced}));
}

TEST(CookieJsonTest, ReadsKeysInAnyCaseAndLeavesMissingOnesEmpty) {
  // Keys match whatever their case, the unknown key is skipped, and a null value leaves Path at
  // its default.
  auto decoded = DecodeCookieFile(
      R"([{"NAME":"n","value":"v","canonicalhost":"h.example","SECURE":true,"unknown":1,)"
      R"("updated":"2024-01-01T00:00:00Z","Path":null}])");
  ASSERT_TRUE(decoded);
  ASSERT_FALSE(decoded->format_problem);
  ASSERT_EQ(decoded->entries.size(), 1u);
  const CookieEntry& e = decoded->entries[0];
  EXPECT_EQ(e.name, "n");
  EXPECT_EQ(e.value, "v");
  EXPECT_EQ(e.canonical_host, "h.example");
  EXPECT_TRUE(e.secure);
  EXPECT_EQ(e.updated.Format(), "2024-01-01T00:00:00Z");
  EXPECT_EQ(e.domain, "");
  EXPECT_EQ(e.path, "");
  EXPECT_FALSE(e.http_only);
  // An absent time reads as the zero CookieTime, which formats as year 1.
  EXPECT_EQ(e.expires.Format(), "0001-01-01T00:00:00Z");
}

TEST(CookieJsonTest, EmptyTextsAndNullHoldNoEntries) {
  // Whitespace alone, null and [] all give no entries and no format problem. Text after a leading
  // null is not an error.
  for (const char* text : {"", " \n\t\r ", "null", "null\n", "[]", "null trailing junk"}) {
    auto decoded = DecodeCookieFile(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_TRUE(decoded->entries.empty()) << text;
    EXPECT_FALSE(decoded->format_problem) << text;
  }
}

TEST(CookieJsonTest, IgnoresWhatFollowsTheFirstValue) {
  // Only the first JSON value counts: the second array and the broken object after it add nothing
  // and raise no error.
  auto decoded = DecodeCookieFile(R"([{"Name":"a","CanonicalHost":"h"}] [{"Name":"b"}] {oops)");
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->entries.size(), 1u);
  EXPECT_EQ(decoded->entries[0].name, "a");
}

TEST(CookieJsonTest, InvalidJsonIsAnError) {
  // Each text is a syntax error, not a shape problem: unterminated strings, unclosed containers, a
  // truncated literal, a stray bracket, a trailing comma, and a byte that is not valid UTF-8
  // inside a string.
  for (const char* text : {R"([{"Name":"a","Value":"b"},{"Name":"c)", "[", "{\"a\":", "nul", "]",
                           "[1,]", "\"\xff\""}) {
    auto decoded = DecodeCookieFile(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_THAT(decoded.error().Message(), HasSubstr("parse error")) << text;
    // The message must not carry the JSON library's own exception prefix.
    EXPECT_THAT(decoded.error().Message(), ::testing::Not(HasSubstr("[json.exception")));
  }
}

TEST(CookieJsonTest, WrongShapeDropsTheWholeList) {
  struct Case {
    const char* text;
    const char* problem;
  };
  // Each text is valid JSON of the wrong shape. Decoding still succeeds, but all entries are
  // dropped, even good ones before the bad one. format_problem names what was wrong, including a
  // number out of range such as 1e400.
  const Case cases[] = {
      {R"({"Name":"a"})", "object"},
      {R"("text")", "string"},
      {R"([{"Name":"a","CanonicalHost":"h"}, 5])", "entry 1 is a JSON number"},
      {R"([{"Name":"a","CanonicalHost":"h"}, {"Name":5}])", R"(entry 1: "Name" is not a string)"},
      {R"([{"Secure":"yes"}])", R"("Secure" is not a boolean)"},
      {R"([{"Expires":"tomorrow"}])", R"("Expires" is not an RFC 3339 time: "tomorrow")"},
      {R"([{"Updated":12}])", R"("Updated" is not a time string)"},
      {R"([{"Name":"a","Value":1e400}])", "number"},
  };
  for (const auto& c : cases) {
    auto decoded = DecodeCookieFile(c.text);
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_TRUE(decoded->entries.empty()) << c.text;
    ASSERT_TRUE(decoded->format_problem) << c.text;
    EXPECT_THAT(*decoded->format_problem, HasSubstr(c.problem)) << c.text;
  }
}

}  // namespace
}  // namespace zarvo::internal::api
