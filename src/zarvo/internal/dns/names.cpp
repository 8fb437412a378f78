#include "zarvo/internal/dns/names.h"

namespace zarvo::internal::dns {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string_view WithoutFinalDot(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

}  // namespace

std::string Fqdn(std::string_view name, std::string_view domain) {
  domain = WithoutFinalDot(domain);
  std::string_view bare = WithoutFinalDot(name);
  if (bare.empty() || name == "@") return std::string(domain);
  // A final dot marks a name that is absolute already, whatever zone it is in.
  if (bare.size() != name.size()) return std::string(bare);
  if (EqualIgnoringCase(bare, domain)) return std::string(bare);
  if (bare.size() > domain.size() && bare[bare.size() - domain.size() - 1] == '.' &&
      EqualIgnoringCase(bare.substr(bare.size() - domain.size()), domain)) {
    return std::string(bare);
  }
  return std::string(bare) + "." + std::string(domain);
}

}  // namespace zarvo::internal::dns
