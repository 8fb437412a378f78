// Which API calls change what "nameserver.info" lists, so that a shared zone listing is
// never handed to a read that began after such a call had completed.
//
// The rule errs on the side of "changed": a method that is not known to be a read counts
// as a write, and a write whose parameters do not name the domain (a record update or
// delete names only the record id) counts as a change of every zone.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zarvo::internal::api {

struct ZoneChange {
  enum class Scope { None, OneZone, EveryZone };
  Scope scope = Scope::None;
  std::string domain;  // the zone key, with OneZone

  bool operator==(const ZoneChange&) const = default;
};

// What calling `method` with `params` may change in the zone listings.
ZoneChange ZoneChangedBy(std::string_view method,
                         const std::map<std::string, nlohmann::json>& params);

// The key under which a domain's listing is kept: lower case without a final dot, so that
// "Example.COM." and "example.com" share their listing and their writes.
std::string ZoneKey(std::string_view domain);

}  // namespace zarvo::internal::api
