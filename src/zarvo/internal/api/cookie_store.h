// The cookies of the jar in memory, with the RFC 6265 rules for storing (section 5.3) and
// sending (section 5.4) them, the merge of entries read from the cookie file, and pruning.
// Not synchronised: the jar holds its in-memory lock around every use.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "zarvo/internal/api/cookie_entry.h"
#include "zarvo/internal/api/cookie_set_cookie.h"
#include "zarvo/internal/api/cookie_url.h"

namespace zarvo::internal::api {

class CookieStore {
 public:
  // Stores a cookie that the response to `url` set, received at `now`. A cookie that the
  // storage rules reject is dropped silently. A removal keeps an entry with an empty value
  // and an expiry not after `now`, so that the removal wins merges with older copies.
  void Set(const CookieRequestUrl& url, const SetCookie& cookie, const CookieTime& now);

  // The Cookie header value for a request to `url` ("" when nothing matches). Sent
  // entries get their last access set to `now`; entries found expired lose their value.
  std::string Lookup(const CookieRequestUrl& url, const CookieTime& now);

  // Takes an entry read from the cookie file when the store has no entry of that identity
  // or holds an older one (by last update). Entries without a canonical host are skipped.
  void Merge(CookieEntry entry);

  // Drops entries that are expired and were last updated 24 hours or more before `now`.
  void Prune(const CookieTime& now);

  // The entries in the cookie file's order: canonical host ascending, longer path first,
  // earlier creation first, then name and value ascending (and, so that equal-looking
  // entries keep a fixed order, domain and path).
  std::vector<const CookieEntry*> SortedEntries(bool include_session_cookies) const;

  size_t size() const;

 private:
  // Registrable domain of the canonical host -> identity -> entry.
  std::unordered_map<std::string, std::map<std::string, CookieEntry>> entries_;
};

}  // namespace zarvo::internal::api
