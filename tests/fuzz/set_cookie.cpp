// Set-Cookie header values as the registrar's front ends may send them, and the requests
// that follow. Input: lines; the first is the URL of the response that set the cookies,
// the lines up to an empty one are its Set-Cookie values, the rest are URLs of later
// requests. Property: the Cookie header of each later request holds exactly the cookies
// that RFC 6265 sends to that URL (section 5.3 to store, 5.4 to send back), computed here
// from the parsed headers on their own: a cookie is never sent where it does not match,
// nor withheld where it does. As in Go's cookie jar, whose behaviour the client keeps, the
// store keeps cookies per registrable domain of the host that set them, and only requests
// to a host of that registrable domain look there.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fuzz_check.h"
#include "zarvo/internal/api/cookie_jar.h"
#include "zarvo/internal/api/cookie_set_cookie.h"
#include "zarvo/internal/api/cookie_time.h"
#include "zarvo/internal/api/cookie_url.h"

namespace {

namespace api = zarvo::internal::api;
using zarvo_fuzz::Printable;

// Enough for any interplay of a few cookies; bounded so that each input stays fast.
constexpr size_t kMaxLines = 16;

// A fixed clock, so that expiry dates compare the same way on every run.
std::chrono::system_clock::time_point Now() {
  return std::chrono::system_clock::time_point(std::chrono::seconds(1717200000));  // 2024-06-01
}

struct ModelCookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
  bool host_only = false;
  bool secure = false;
};

bool HttpScheme(const api::CookieRequestUrl& url) {
  return url.scheme == "http" || url.scheme == "https";
}

// RFC 6265 5.1.3: the host is the domain or, unless it is an IP address, a subdomain.
bool DomainMatches(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  return !api::IsIpAddress(host) && host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

// RFC 6265 5.1.4.
bool PathMatches(const std::string& request_path, const std::string& cookie_path) {
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

std::string DefaultPath(const std::string& request_path) {
  if (!request_path.starts_with('/')) return "/";
  size_t last = request_path.rfind('/');
  return last == 0 ? "/" : request_path.substr(0, last);
}

// The cookie's domain and host-only flag (RFC 6265 5.3 steps 4 to 6); nothing when the
// user agent must ignore the cookie.
std::optional<std::pair<std::string, bool>> CookieDomain(const std::string& host,
                                                         const api::SetCookie& c) {
  if (!c.domain) return std::pair(host, true);
  std::string domain = *c.domain;
  // With its final dot the domain is taken as written; no request host is written so.
  if (!domain.ends_with('.')) {
    auto canonical = api::CanonicalCookieHost(domain);
    if (!canonical) return std::nullopt;
    domain = *canonical;
  }
  if (!api::IsIpAddress(host) && api::IsPublicSuffix(domain)) {
    if (domain == host) return std::pair(host, true);
    return std::nullopt;
  }
  if (!DomainMatches(host, domain)) return std::nullopt;
  return std::pair(domain, false);
}

bool Alive(const api::SetCookie& c) {
  if (c.max_age) return *c.max_age > 0;
  if (c.expires)
    return api::CookieTime::FromUnixSeconds(*c.expires) > api::CookieTime::FromClock(Now());
  return true;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (lines.size() < 2 * kMaxLines + 2) {
    size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string> HeaderPairs(const std::string& header) {
  std::vector<std::string> pairs;
  if (header.empty()) return pairs;
  size_t start = 0;
  for (;;) {
    size_t end = header.find("; ", start);
    pairs.push_back(header.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

std::string Joined(const std::vector<std::string>& pairs) {
  std::string out;
  for (const auto& p : pairs) out += (out.empty() ? "" : " | ") + p;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines =
      SplitLines(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string& set_url = lines[0];
  std::vector<std::string> set_cookies;
  size_t i = 1;
  for (; i < lines.size() && !lines[i].empty() && set_cookies.size() < kMaxLines; ++i) {
    set_cookies.push_back(lines[i]);
  }
  std::vector<std::string> request_urls(lines.begin() + std::min(i + 1, lines.size()), lines.end());

  api::CookieJarOptions options;
  options.no_persist = true;
  options.now = Now;
  auto jar = api::CookieJar::New(options);
  FUZZ_CHECK(jar.has_value(), "a jar without a file fails: " + jar.error().Message());
  (*jar)->SetCookies(set_url, set_cookies);

  // The store, by (domain, path, name): a later cookie replaces an earlier one, and one
  // that is already expired removes it.
  std::map<std::tuple<std::string, std::string, std::string>, ModelCookie> model;
  auto setter = api::ParseCookieRequestUrl(set_url);
  if (setter && HttpScheme(*setter)) {
    for (const auto& header : set_cookies) {
      auto c = api::ParseSetCookie(header);
      if (!c) continue;
      auto domain = CookieDomain(setter->host, *c);
      if (!domain) continue;
      ModelCookie cookie{.name = c->name,
                         .value = c->value,
                         .domain = domain->first,
                         .path = c->path.value_or(DefaultPath(setter->path)),
                         .host_only = domain->second,
                         .secure = c->secure};
      auto key = std::tuple(cookie.domain, cookie.path, cookie.name);
      if (Alive(*c)) {
        model.insert_or_assign(key, std::move(cookie));
      } else {
        model.erase(key);
      }
    }
  }

  for (const auto& url : request_urls) {
    std::vector<std::string> want;
    auto request = api::ParseCookieRequestUrl(url);
    if (setter && request && HttpScheme(*request) &&
        api::RegistrableDomain(request->host) == api::RegistrableDomain(setter->host)) {
      for (const auto& [key, c] : model) {
        bool domain_ok =
            c.host_only ? request->host == c.domain : DomainMatches(request->host, c.domain);
        if (domain_ok && PathMatches(request->path, c.path) &&
            (!c.secure || request->scheme == "https")) {
          want.push_back(c.name + "=" + c.value);
        }
      }
    }
    std::sort(want.begin(), want.end());
    std::string header = (*jar)->CookieHeader(url);
    FUZZ_CHECK(HeaderPairs(header) == want,
               "request " + Printable(url) + "\n  got Cookie: " + Printable(header) +
                   "\n  want: " + Printable(Joined(want)) + "\n  set by " + Printable(set_url));
  }
  return 0;
}
