// Times of the cookie file: an instant with nanosecond precision over the years 0001 to
// 9999 (wider than a 64-bit nanosecond count reaches), plus the UTC offset it is written
// with, so that a time read from the file is written back exactly as it was read.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::internal::api {

class CookieTime {
 public:
  // 0001-01-01T00:00:00Z, the value of a time missing from the file.
  CookieTime() = default;

  // A clock reading, carrying the local time zone's offset at that instant.
  static CookieTime FromClock(std::chrono::system_clock::time_point t);
  // Seconds since the Unix epoch, in UTC.
  static CookieTime FromUnixSeconds(int64_t seconds);
  // The expiry of a session cookie: 9999-12-31T23:59:59Z.
  static CookieTime SessionExpiry();
  // RFC 3339 date-time; nothing when the text is not one.
  static std::optional<CookieTime> Parse(std::string_view text);

  // RFC 3339 with up to nine fraction digits, trailing zeros dropped, and Z or the offset.
  std::string Format() const;

  // The same instant plus whole seconds, keeping the offset; held within the years
  // 0001..9999 so that the result can always be written.
  CookieTime PlusSeconds(int64_t seconds) const;

  int64_t UnixSeconds() const { return seconds_; }
  int32_t Nanos() const { return nanos_; }
  int32_t OffsetSeconds() const { return offset_seconds_; }

  // Instants are compared; the offset does not take part.
  friend bool operator==(const CookieTime& a, const CookieTime& b) {
    return a.seconds_ == b.seconds_ && a.nanos_ == b.nanos_;
  }
  friend std::strong_ordering operator<=>(const CookieTime& a, const CookieTime& b) {
    if (auto c = a.seconds_ <=> b.seconds_; c != 0) return c;
    return a.nanos_ <=> b.nanos_;
  }

 private:
  CookieTime(int64_t seconds, int32_t nanos, int32_t offset_seconds)
      : seconds_(seconds), nanos_(nanos), offset_seconds_(offset_seconds) {}

  int64_t seconds_ = kMinSeconds;
  int32_t nanos_ = 0;
  int32_t offset_seconds_ = 0;

  // 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
  static constexpr int64_t kMinSeconds = -62135596800;
  static constexpr int64_t kMaxSeconds = 253402300799;
};

}  // namespace zarvo::internal::api
