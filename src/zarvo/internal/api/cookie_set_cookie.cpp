#include "zarvo/internal/api/cookie_set_cookie.h"

#include <curl/curl.h>

#include <limits>

#include "tfplugin/ascii.h"

namespace zarvo::internal::api {

namespace {

std::string_view TrimWhitespace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view lower) {
  return tfplugin::EqualIgnoringAsciiCase(a, lower);
}

bool HasControlCharacter(std::string_view s) {
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  }
  return false;
}

// A DIGIT or "-" first, then DIGITs only; saturates instead of overflowing, since any
// value that large means "practically never" and is capped when the expiry is computed.
std::optional<int64_t> ParseMaxAge(std::string_view v) {
  if (v.empty()) return std::nullopt;
  bool negative = v.front() == '-';
  if (negative) v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  int64_t n = 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    int d = c - '0';
    n = n > (kMax - d) / 10 ? kMax : n * 10 + d;
  }
  return negative ? -n : n;
}

void ApplyAttribute(SetCookie& cookie, std::string_view name, std::string_view value) {
  if (EqualsIgnoreCase(name, "expires")) {
    // curl's date parser reads the formats that servers send in practice; it returns -1
    // for an unparsable date, which then does not count.
    std::string text(value);
    time_t t = curl_getdate(text.c_str(), nullptr);
    if (t != -1) cookie.expires = static_cast<int64_t>(t);
  } else if (EqualsIgnoreCase(name, "max-age")) {
    if (auto seconds = ParseMaxAge(value)) cookie.max_age = seconds;
  } else if (EqualsIgnoreCase(name, "domain")) {
    if (!value.empty() && value.front() == '.') value.remove_prefix(1);
    if (value.empty()) return;
    cookie.domain = tfplugin::AsciiLower(value);
  } else if (EqualsIgnoreCase(name, "path")) {
    if (!value.empty() && value.front() == '/') {
      cookie.path = std::string(value);
    } else {
      cookie.path.reset();
    }
  } else if (EqualsIgnoreCase(name, "secure")) {
    cookie.secure = true;
  } else if (EqualsIgnoreCase(name, "httponly")) {
    cookie.http_only = true;
  }
}

}  // namespace

std::optional<SetCookie> ParseSetCookie(std::string_view header) {
  // Callers may hand over the header line's ending with the value.
  while (!header.empty() && (header.back() == '\n' || header.back() == '\r')) {
    header.remove_suffix(1);
  }
  if (HasControlCharacter(header)) return std::nullopt;

  size_t semicolon = header.find(';');
  std::string_view pair = header.substr(0, semicolon);
  std::string_view attributes =
      semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon);

  size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  SetCookie cookie;
  cookie.name = std::string(TrimWhitespace(pair.substr(0, equals)));
  cookie.value = std::string(TrimWhitespace(pair.substr(equals + 1)));
  if (cookie.name.empty()) return std::nullopt;

  while (!attributes.empty()) {
    attributes.remove_prefix(1);  // the ";"
    size_t end = attributes.find(';');
    std::string_view av = attributes.substr(0, end);
    attributes = end == std::string_view::npos ? std::string_view() : attributes.substr(end);
    size_t eq = av.find('=');
    std::string_view name = TrimWhitespace(av.substr(0, eq));
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : TrimWhitespace(av.substr(eq + 1));
    ApplyAttribute(cookie, name, value);
  }
  return cookie;
}

}  // namespace zarvo::internal::api
