#include "zarvo/internal/api/cookie_store.h"

#include <algorithm>
#include <optional>

namespace zarvo::internal::api {

namespace {

constexpr int64_t kRemovedEntryLifetimeSeconds = 24 * 60 * 60;

bool HasDotSuffix(const std::string& host, const std::string& domain) {
  return host.size() > domain.size() && host[host.size() - domain.size() - 1] == '.' &&
         host.compare(host.size() - domain.size(), domain.size(), domain) == 0;
}

// RFC 6265 section 5.1.3.
bool DomainMatches(const std::string& host, const std::string& domain) {
  return host == domain || (HasDotSuffix(host, domain) && !IsIpAddress(host));
}

// RFC 6265 section 5.1.4.
bool PathMatches(const std::string& request_path, const std::string& cookie_path) {
  if (request_path == cookie_path) return true;
  if (request_path.compare(0, cookie_path.size(), cookie_path) != 0) return false;
  return (!cookie_path.empty() && cookie_path.back() == '/') ||
         (request_path.size() > cookie_path.size() && request_path[cookie_path.size()] == '/');
}

// RFC 6265 section 5.1.4: the directory of the request path.
std::string DefaultPath(const std::string& request_path) {
  if (request_path.empty() || request_path.front() != '/') return "/";
  size_t last = request_path.rfind('/');
  if (last == 0) return "/";
  return request_path.substr(0, last);
}

// The cookie's domain and host-only flag (RFC 6265 section 5.3 steps 4 to 6), or nothing
// when the Domain attribute does not cover the request host.
struct CookieDomain {
  std::string domain;
  bool host_only;
};
std::optional<CookieDomain> DomainFor(const std::string& host, const SetCookie& cookie) {
  if (!cookie.domain) return CookieDomain{host, true};
  // A trailing dot is kept here: "example.com." names no host the request went to.
  std::string domain = *cookie.domain;
  if (domain.back() != '.') {
    auto canonical = CanonicalCookieHost(domain);
    if (!canonical) return std::nullopt;
    domain = std::move(*canonical);
  }
  if (!IsIpAddress(host) && IsPublicSuffix(domain)) {
    // A server may set a cookie for a public suffix only when it is that suffix, and then
    // only for itself; anything else would let it set cookies for unrelated sites.
    if (domain == host) return CookieDomain{host, true};
    return std::nullopt;
  }
  if (!DomainMatches(host, domain)) return std::nullopt;
  return CookieDomain{std::move(domain), false};
}

}  // namespace

void CookieStore::Set(const CookieRequestUrl& url, const SetCookie& cookie, const CookieTime& now) {
  auto domain = DomainFor(url.host, cookie);
  if (!domain) return;

  CookieEntry e;
  e.name = cookie.name;
  e.value = cookie.value;
  e.domain = std::move(domain->domain);
  e.host_only = domain->host_only;
  e.path = cookie.path ? *cookie.path : DefaultPath(url.path);
  e.secure = cookie.secure;
  e.http_only = cookie.http_only;
  e.canonical_host = url.host;

  bool removal = false;
  if (cookie.max_age) {
    e.persistent = true;
    if (*cookie.max_age <= 0) {
      removal = true;
      e.expires = now;
    } else {
      e.expires = now.PlusSeconds(*cookie.max_age);
    }
  } else if (cookie.expires) {
    e.persistent = true;
    e.expires = CookieTime::FromUnixSeconds(*cookie.expires);
    removal = e.expires <= now;
  } else {
    e.persistent = false;
    e.expires = CookieTime::SessionExpiry();
  }
  if (removal) {
    e.value.clear();
    e.secure = false;
    e.http_only = false;
  }

  auto& bucket = entries_[RegistrableDomain(e.canonical_host)];
  std::string id = e.Identity();
  auto it = bucket.find(id);
  e.creation = it != bucket.end() ? it->second.creation : now;
  e.last_access = now;
  e.updated = now;
  bucket.insert_or_assign(std::move(id), std::move(e));
}

std::string CookieStore::Lookup(const CookieRequestUrl& url, const CookieTime& now) {
  if (url.scheme != "http" && url.scheme != "https") return "";
  auto bucket = entries_.find(RegistrableDomain(url.host));
  if (bucket == entries_.end()) return "";
  bool https = url.scheme == "https";

  std::vector<CookieEntry*> selected;
  for (auto& [id, e] : bucket->second) {
    if (e.expires <= now) {
      e.value.clear();
      continue;
    }
    bool domain_ok = e.host_only ? url.host == e.domain : DomainMatches(url.host, e.domain);
    if (domain_ok && PathMatches(url.path, e.path) && (https || !e.secure)) {
      selected.push_back(&e);
    }
  }
  // RFC 6265 section 5.4 step 2: longer paths first, then older cookies first.
  std::stable_sort(selected.begin(), selected.end(),
                   [](const CookieEntry* a, const CookieEntry* b) {
                     if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
                     return a->creation < b->creation;
                   });
  std::string header;
  for (CookieEntry* e : selected) {
    e->last_access = now;
    if (!header.empty()) header += "; ";
    header += e->name;
    header += '=';
    header += e->value;
  }
  return header;
}

void CookieStore::Merge(CookieEntry entry) {
  if (entry.canonical_host.empty()) return;
  auto& bucket = entries_[RegistrableDomain(entry.canonical_host)];
  std::string id = entry.Identity();
  auto it = bucket.find(id);
  if (it == bucket.end()) {
    bucket.emplace(std::move(id), std::move(entry));
  } else if (entry.updated > it->second.updated) {
    it->second = std::move(entry);
  }
}

void CookieStore::Prune(const CookieTime& now) {
  for (auto bucket = entries_.begin(); bucket != entries_.end();) {
    std::erase_if(bucket->second, [&](const auto& item) {
      const CookieEntry& e = item.second;
      return e.expires <= now && e.updated.PlusSeconds(kRemovedEntryLifetimeSeconds) <= now;
    });
    bucket = bucket->second.empty() ? entries_.erase(bucket) : std::next(bucket);
  }
}

std::vector<const CookieEntry*> CookieStore::SortedEntries(bool include_session_cookies) const {
  std::vector<const CookieEntry*> out;
  for (const auto& [key, bucket] : entries_) {
    for (const auto& [id, e] : bucket) {
      if (include_session_cookies || e.persistent) out.push_back(&e);
    }
  }
  std::sort(out.begin(), out.end(), [](const CookieEntry* a, const CookieEntry* b) {
    if (a->canonical_host != b->canonical_host) return a->canonical_host < b->canonical_host;
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    if (a->creation != b->creation) return a->creation < b->creation;
    if (a->name != b->name) return a->name < b->name;
    if (a->value != b->value) return a->value < b->value;
    if (a->domain != b->domain) return a->domain < b->domain;
    return a->path < b->path;
  });
  return out;
}

size_t CookieStore::size() const {
  size_t n = 0;
  for (const auto& [key, bucket] : entries_) n += bucket.size();
  return n;
}

}  // namespace zarvo::internal::api
