/*
 * Tests CookieTime, which parses RFC 3339 text and keeps the offset and the nanosecond fraction as
 * read, so Format gives the same text back. Times compare by instant whatever their offsets, and
 * arithmetic is clamped to what can be written. FromClock turns a system_clock reading into a time
 * carrying the local zone's offset. The zone tests change TZ for the whole process through setenv
 * and tzset, and restore it afterwards so later tests see the zone they started with.
 */
#include "zarvo/internal/api/cookie_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace zarvo::internal::api {
namespace {

TEST(CookieTimeTest, ReadsAndWritesBackTheSameText) {
  // Offsets and fractions are kept exactly as read.
  for (const char* text : {
           "2024-02-29T12:34:56Z",
           "2024-02-29T12:34:56.5Z",
           "2024-02-29T12:34:56.123456789+05:30",
           "1999-12-31T23:59:59.000000001-08:00",
           "0001-01-01T00:00:00Z",
           "9999-12-31T23:59:59Z",
           "1969-12-31T23:59:59.999Z",
       }) {
    // The texts include the year-1 and year-9999 bounds and an instant before the Unix epoch.
    auto t = CookieTime::Parse(text);
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(t->Format(), text);
  }
}

TEST(CookieTimeTest, NormalisesFractionsOnWriting) {
  // Trailing zeros in the fraction are dropped, and an all-zero fraction is dropped together with
  // its dot.
  EXPECT_EQ(CookieTime::Parse("2024-01-02T03:04:05.120000000Z")->Format(),
            "2024-01-02T03:04:05.12Z");
  EXPECT_EQ(CookieTime::Parse("2024-01-02T03:04:05.000Z")->Format(), "2024-01-02T03:04:05Z");
  // Only nanoseconds can be kept.
  EXPECT_EQ(CookieTime::Parse("2024-01-02T03:04:05.1234567891Z")->Format(),
            "2024-01-02T03:04:05.123456789Z");
  // A zero offset is UTC.
  EXPECT_EQ(CookieTime::Parse("2024-01-02T03:04:05+00:00")->Format(), "2024-01-02T03:04:05Z");
}

TEST(CookieTimeTest, RejectsTextsThatAreNotRfc3339) {
  // Rejected texts: a date alone, a space separator, a missing offset, impossible dates (Feb 30,
  // and Feb 29 in a non-leap year), hour 24, minute or second 60, an empty fraction, an offset
  // without a colon, offset hour 24, trailing text, an unpadded month, lowercase t and z, and the
  // HTTP date form.
  for (const char* text : {
           "",
           "2024-01-02",
           "2024-01-02 03:04:05Z",
           "2024-01-02T03:04:05",
           "2024-02-30T00:00:00Z",
           "2023-02-29T00:00:00Z",
           "2024-13-01T00:00:00Z",
           "2024-01-02T24:00:00Z",
           "2024-01-02T03:60:00Z",
           "2024-01-02T03:04:60Z",
           "2024-01-02T03:04:05.Z",
           "2024-01-02T03:04:05+0100",
           "2024-01-02T03:04:05+24:00",
           "2024-01-02T03:04:05Zjunk",
           "2024-1-02T03:04:05Z",
           "2024-01-02t03:04:05z",
           "Mon, 02 Jan 2024 03:04:05 GMT",
       }) {
    EXPECT_FALSE(CookieTime::Parse(text)) << text;
  }
}

TEST(CookieTimeTest, ComparesInstantsWhateverTheirOffsets) {
  auto utc = *CookieTime::Parse("2024-01-02T10:00:00Z");
  auto cet = *CookieTime::Parse("2024-01-02T11:00:00+01:00");
  auto one_ns_later = *CookieTime::Parse("2024-01-02T10:00:00.000000001Z");
  EXPECT_EQ(utc, cet);
  EXPECT_LT(cet, one_ns_later);
  // 2024-01-01T00:00:00Z is 1704067200, and one day plus ten hours adds 86400 + 36000 to give
  // 1704189600.
  EXPECT_EQ(utc.UnixSeconds(), 1704189600);
}

TEST(CookieTimeTest, SessionExpiryAndZeroTime) {
  // SessionExpiry is the latest time that can be written, and a default CookieTime is year 1.
  EXPECT_EQ(CookieTime::SessionExpiry().Format(), "9999-12-31T23:59:59Z");
  EXPECT_EQ(CookieTime().Format(), "0001-01-01T00:00:00Z");
  // Arithmetic stays within what can be written.
  EXPECT_EQ(CookieTime::SessionExpiry().PlusSeconds(3600).Format(), "9999-12-31T23:59:59Z");
  // Adding one day keeps the fraction and the +02:00 offset, giving the same clock time on the
  // next day.
  EXPECT_EQ(CookieTime::Parse("2024-01-02T10:00:00.5+02:00")->PlusSeconds(86400).Format(),
            "2024-01-03T10:00:00.5+02:00");
}

// SetUp saves TZ. TearDown puts it back, or unsets it if it was absent, then calls tzset so the C
// library rereads the zone.
class CookieTimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz) saved_tz_ = tz;
  }
  void TearDown() override {
    if (saved_tz_) {
      setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // tzset is needed after setenv, so that the next local-time conversion sees the new zone.
  void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  std::optional<std::string> saved_tz_;
};

TEST_F(CookieTimeZoneTest, ClockReadingsCarryTheLocalOffset) {
  // 2024-07-01T12:00:00.25Z
  auto instant = std::chrono::system_clock::time_point(std::chrono::seconds(1719835200)) +
                 std::chrono::milliseconds(250);
  UseZone("UTC0");
  EXPECT_EQ(CookieTime::FromClock(instant).Format(), "2024-07-01T12:00:00.25Z");
  // POSIX TZ strings give the offset west of UTC. "XST-05:30" is therefore +05:30, and 12:00
  // becomes 17:30; "YST8" is -08:00, and 12:00 becomes 04:00.
  UseZone("XST-05:30");
  EXPECT_EQ(CookieTime::FromClock(instant).Format(), "2024-07-01T17:30:00.25+05:30");
  UseZone("YST8");
  EXPECT_EQ(CookieTime::FromClock(instant).Format(), "2024-07-01T04:00:00.25-08:00");
  // Before the epoch, the fraction still counts forward from the whole second.
  auto before_epoch = std::chrono::system_clock::time_point(std::chrono::milliseconds(-1));
  UseZone("UTC0");
  // -1 ms is second -1 plus 999 ms, so the time reads 23:59:59.999.
  EXPECT_EQ(CookieTime::FromClock(before_epoch).Format(), "1969-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace zarvo::internal::api
