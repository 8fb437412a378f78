#include "zarvo/internal/api/zone_writes.h"

#include <array>

#include "tfplugin/ascii.h"

namespace zarvo::internal::api {

namespace {

// Groups whose methods never touch a zone: the session and the contact handles. DNSSEC
// keys live at the registry, but a registrar may list them in the zone, so they count.
constexpr std::array<std::string_view, 2> kZoneFreeGroups = {"account.", "contact."};

bool IsRead(std::string_view method) {
  return method.ends_with(".info") || method.ends_with(".check") || method.ends_with(".list") ||
         method == "dnssec.listkeys";
}

}  // namespace

std::string ZoneKey(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  return tfplugin::AsciiLower(domain);
}

ZoneChange ZoneChangedBy(std::string_view method,
                         const std::map<std::string, nlohmann::json>& params) {
  if (IsRead(method)) return {};
  for (std::string_view group : kZoneFreeGroups) {
    if (method.starts_with(group)) return {};
  }
  for (const char* name : {"domain", "domainName"}) {
    auto it = params.find(name);
    if (it != params.end() && it->second.is_string()) {
      return {ZoneChange::Scope::OneZone, ZoneKey(it->second.get<std::string>())};
    }
  }
  return {ZoneChange::Scope::EveryZone, {}};
}

}  // namespace zarvo::internal::api
