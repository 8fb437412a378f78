// One stored cookie: the fields of the RFC 6265 storage model (section 5.3) plus the two
// that let several processes share one cookie file: when the server last set or removed
// the cookie (which copy wins a merge) and the host whose response set it (which
// registrable domain the entry belongs to).
#pragma once

#include <string>

#include "zarvo/internal/api/cookie_time.h"

namespace zarvo::internal::api {

struct CookieEntry {
  std::string name;
  std::string value;
  // Lower case, without a leading dot.
  std::string domain;
  std::string path;
  bool secure = false;
  bool http_only = false;
  // Set by a Max-Age or Expires attribute; false for a session cookie.
  bool persistent = false;
  // Sent back only to `domain` itself, not to its subdomains.
  bool host_only = false;
  CookieTime expires;
  CookieTime creation;
  CookieTime last_access;
  CookieTime updated;
  // Lower case, no port, no trailing dot, internationalised labels in punycode.
  std::string canonical_host;

  // Entries with the same registrable domain and identity are the same cookie.
  std::string Identity() const { return domain + ";" + path + ";" + name; }
};

}  // namespace zarvo::internal::api
