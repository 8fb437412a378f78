#include "zarvo/internal/api/cookie_time.h"

#include <ctime>

namespace zarvo::internal::api {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr int64_t kSecondsPerDay = 86400;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Parses exactly `n` decimal digits at `pos`.
std::optional<int> Digits(std::string_view s, size_t pos, size_t n) {
  if (pos + n > s.size()) return std::nullopt;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

void AppendPadded(std::string& out, int64_t v, int width) {
  std::string digits = std::to_string(v);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

CookieTime CookieTime::FromClock(std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  int64_t seconds = FloorDiv(ns, 1'000'000'000);
  auto nanos = static_cast<int32_t>(ns - seconds * 1'000'000'000);
  std::time_t tt = static_cast<std::time_t>(seconds);
  std::tm local{};
  int32_t offset = 0;
  if (localtime_r(&tt, &local)) {
    // Whole minutes only: the written zone has no seconds field, and the wall-clock digits
    // must agree with it for the text to read back as the same instant.
    offset = static_cast<int32_t>(local.tm_gmtoff / 60 * 60);
  }
  return CookieTime(seconds, nanos, offset);
}

CookieTime CookieTime::FromUnixSeconds(int64_t seconds) {
  if (seconds < kMinSeconds) seconds = kMinSeconds;
  if (seconds > kMaxSeconds) seconds = kMaxSeconds;
  return CookieTime(seconds, 0, 0);
}

CookieTime CookieTime::SessionExpiry() { return CookieTime(kMaxSeconds, 0, 0); }

CookieTime CookieTime::PlusSeconds(int64_t seconds) const {
  CookieTime t = *this;
  if (seconds > 0 && t.seconds_ > kMaxSeconds - seconds) {
    t.seconds_ = kMaxSeconds;
    t.nanos_ = 0;
  } else if (seconds < 0 && t.seconds_ < kMinSeconds - seconds) {
    t.seconds_ = kMinSeconds;
    t.nanos_ = 0;
  } else {
    t.seconds_ += seconds;
  }
  return t;
}

std::optional<CookieTime> CookieTime::Parse(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  auto year = Digits(s, 0, 4);
  auto month = Digits(s, 5, 2);
  auto day = Digits(s, 8, 2);
  auto hour = Digits(s, 11, 2);
  auto minute = Digits(s, 14, 2);
  auto second = Digits(s, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  year_month_day ymd{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                     std::chrono::day(static_cast<unsigned>(*day))};
  if (!ymd.ok()) return std::nullopt;

  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits beyond nanoseconds cannot be kept; they are dropped, not rounded.
      if (digits < 9) nanos = nanos * 10 + (s[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    for (size_t i = digits; i < 9; ++i) nanos *= 10;
  }

  int32_t offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    auto oh = Digits(s, pos + 1, 2);
    auto om = Digits(s, pos + 4, 2);
    if (!oh || !om || s[pos + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset = (*oh * 3600 + *om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  int64_t day_count = sys_days(ymd).time_since_epoch().count();
  int64_t local = day_count * kSecondsPerDay + *hour * 3600 + *minute * 60 + *second;
  return CookieTime(local - offset, static_cast<int32_t>(nanos), offset);
}

std::string CookieTime::Format() const {
  int64_t local = seconds_ + offset_seconds_;
  int64_t day_count = FloorDiv(local, kSecondsPerDay);
  int64_t second_of_day = local - day_count * kSecondsPerDay;
  year_month_day ymd{sys_days(days(day_count))};

  std::string out;
  out.reserve(36);
  AppendPadded(out, static_cast<int>(ymd.year()), 4);
  out += '-';
  AppendPadded(out, static_cast<unsigned>(ymd.month()), 2);
  out += '-';
  AppendPadded(out, static_cast<unsigned>(ymd.day()), 2);
  out += 'T';
  AppendPadded(out, second_of_day / 3600, 2);
  out += ':';
  AppendPadded(out, second_of_day / 60 % 60, 2);
  out += ':';
  AppendPadded(out, second_of_day % 60, 2);
  if (nanos_ != 0) {
    std::string fraction;
    AppendPadded(fraction, nanos_, 9);
    while (fraction.back() == '0') fraction.pop_back();
    out += '.';
    out += fraction;
  }
  if (offset_seconds_ == 0) {
    out += 'Z';
  } else {
    int32_t abs = offset_seconds_ < 0 ? -offset_seconds_ : offset_seconds_;
    out += offset_seconds_ < 0 ? '-' : '+';
    AppendPadded(out, abs / 3600, 2);
    out += ':';
    AppendPadded(out, abs / 60 % 60, 2);
  }
  return out;
}

}  // namespace zarvo::internal::api
