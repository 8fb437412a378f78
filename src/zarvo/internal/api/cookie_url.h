// The parts of a request URL that cookies are matched against, and the host names that
// cookie domains are compared in: canonical form and registrable domain.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarvo::internal::api {

struct CookieRequestUrl {
  // Lower case.
  std::string scheme;
  // Canonical, see CanonicalCookieHost.
  std::string host;
  // The URL's path as written (percent escapes kept), "/" when it has none.
  std::string path;
};

// Nothing when the text does not parse as an absolute URL with a host.
std::optional<CookieRequestUrl> ParseCookieRequestUrl(const std::string& url);

// Lower case, IPv6 brackets and one trailing dot removed, internationalised labels in their
// ASCII (punycode) form. Nothing when the name cannot be converted.
std::optional<std::string> CanonicalCookieHost(std::string_view host);

// True for IPv4 and IPv6 literals, which are never matched by domain suffix.
bool IsIpAddress(const std::string& host);

// The public suffix plus one label, by the Public Suffix List; the host itself when it is
// an IP address or a public suffix. Entries are grouped by this key.
std::string RegistrableDomain(const std::string& canonical_host);

// True when the domain is a public suffix ("com", "co.uk", and unlisted single labels).
bool IsPublicSuffix(const std::string& canonical_domain);

}  // namespace zarvo::internal::api
