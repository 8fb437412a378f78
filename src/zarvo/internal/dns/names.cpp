#include "zarvo/internal/dns/names.h"

#include <optional>

#include "tfplugin/ascii.h"

namespace zarvo::internal::dns {

namespace {

using tfplugin::EqualIgnoringAsciiCase;

bool HasFinalDot(std::string_view name) { return !name.empty() && name.back() == '.'; }

std::string_view WithoutFinalDot(std::string_view name) {
  if (HasFinalDot(name)) name.remove_suffix(1);
  return name;
}

// Whether `relative`, read under `domain`, is the host `other` names. Only a name without
// the final dot can be relative.
bool IsRelativeSpellingOf(std::string_view relative, std::string_view other,
                          std::string_view domain) {
  return !HasFinalDot(relative) &&
         EqualIgnoringAsciiCase(Fqdn(relative, domain), WithoutFinalDot(other));
}

// A content split before its last field: the fields before it with the blanks that end
// them, then the last field.
struct LastField {
  std::string_view leading;
  std::string_view last;
};
std::optional<LastField> SplitLastField(std::string_view content) {
  size_t blank = content.find_last_of(" \t");
  if (blank == std::string_view::npos) return std::nullopt;
  return LastField{content.substr(0, blank + 1), content.substr(blank + 1)};
}

}  // namespace

std::string Fqdn(std::string_view name, std::string_view domain) {
  domain = WithoutFinalDot(domain);
  std::string_view bare = WithoutFinalDot(name);
  if (bare.empty() || name == "@") return std::string(domain);
  // A final dot marks a name that is absolute already, whatever zone it is in.
  if (bare.size() != name.size()) return std::string(bare);
  if (EqualIgnoringAsciiCase(bare, domain)) return std::string(bare);
  if (bare.size() > domain.size() && bare[bare.size() - domain.size() - 1] == '.' &&
      EqualIgnoringAsciiCase(bare.substr(bare.size() - domain.size()), domain)) {
    return std::string(bare);
  }
  return std::string(bare) + "." + std::string(domain);
}

bool SameRecordName(std::string_view a, std::string_view b, std::string_view domain) {
  return EqualIgnoringAsciiCase(Fqdn(a, domain), Fqdn(b, domain));
}

bool SameHostName(std::string_view a, std::string_view b, std::string_view domain) {
  // An empty field names no host; read relative it would be the apex.
  if (a.empty() || b.empty()) return a == b;
  if (EqualIgnoringAsciiCase(WithoutFinalDot(a), WithoutFinalDot(b))) return true;
  return IsRelativeSpellingOf(a, b, domain) || IsRelativeSpellingOf(b, a, domain);
}

bool IsHostNameContent(std::string_view type) {
  for (std::string_view host_type : {"CNAME", "MX", "NS", "ALIAS", "PTR"}) {
    if (type == host_type) return true;
  }
  return false;
}

bool SameRecordContent(std::string_view type, std::string_view a, std::string_view b,
                       std::string_view domain) {
  if (a == b) return true;
  if (IsHostNameContent(type)) return SameHostName(a, b, domain);
  if (type != "SRV") return false;
  auto fields_a = SplitLastField(a);
  auto fields_b = SplitLastField(b);
  if (!fields_a || !fields_b) return false;
  return fields_a->leading == fields_b->leading &&
         SameHostName(fields_a->last, fields_b->last, domain);
}

}  // namespace zarvo::internal::dns
