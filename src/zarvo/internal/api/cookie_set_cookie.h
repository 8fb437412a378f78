// Parsing of one Set-Cookie header value into its name, value and attributes, by the
// algorithm of RFC 6265 section 5.2. Deciding whether and how the cookie is stored is the
// store's job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::internal::api {

struct SetCookie {
  std::string name;
  std::string value;
  // Seconds; zero or negative asks for removal. Takes precedence over `expires`.
  std::optional<int64_t> max_age;
  // Seconds since the Unix epoch.
  std::optional<int64_t> expires;
  // Lower case, the leading dot removed, not yet canonical; never empty.
  std::optional<std::string> domain;
  // Only a value beginning with "/"; otherwise the request's default path applies.
  std::optional<std::string> path;
  bool secure = false;
  bool http_only = false;
};

// Nothing when the header is to be ignored: no "=" in its first part, an empty name, or
// control characters (which could otherwise end up in a Cookie header).
std::optional<SetCookie> ParseSetCookie(std::string_view header_value);

}  // namespace zarvo::internal::api
