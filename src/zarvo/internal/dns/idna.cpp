#include "zarvo/internal/dns/idna.h"

#include <idn2.h>

#include "tfplugin/ascii.h"

namespace zarvo::internal::dns {

namespace {

constexpr size_t kMaxNameLength = 253;  // 255 octets in wire form, final dot left out
constexpr size_t kMaxLabelLength = 63;

std::string TooLong() {
  return "it is longer than " + std::to_string(kMaxNameLength) + " characters";
}

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Why `ascii` (IDNA's output, lower case) is not a usable DNS name; empty when it is.
// libidn2 passes ASCII labels through with only its hyphen rules applied: "a..b",
// "ex ample" and "a@b" all come back unchanged.
std::string Unusable(std::string_view ascii) {
  if (!ascii.empty() && ascii.back() == '.') ascii.remove_suffix(1);
  if (ascii.size() > kMaxNameLength) return TooLong();
  size_t start = 0;
  for (size_t index = 0;; ++index) {
    size_t dot = ascii.find('.', start);
    std::string_view label = ascii.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty()) return "it has an empty label";
    if (label.size() > kMaxLabelLength) {
      return "the label \"" + std::string(label) + "\" is longer than " +
             std::to_string(kMaxLabelLength) + " characters";
    }
    bool wildcard = index == 0 && label == "*";
    for (char c : label) {
      if (!wildcard && !IsNameCharacter(c)) {
        return "the label \"" + std::string(label) +
               "\" has a character other than letters, digits, hyphens and underscores";
      }
    }
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

tfplugin::Result<std::string, std::string> ToAscii(std::string_view name) {
  auto invalid = [&](const std::string& why) {
    return tfplugin::MakeUnexpected("\"" + std::string(name) +
                                    "\" is not a valid domain name: " + why);
  };
  if (name.empty()) return tfplugin::MakeUnexpected(std::string("a domain name cannot be empty"));
  if (name == ".") return std::string(name);
  if (name.find('\0') != std::string_view::npos) return invalid("it contains a NUL character");

  char* converted = nullptr;
  int rc = idn2_to_ascii_8z(std::string(name).c_str(), &converted,
                            IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  // libidn2 counts this limit as we do but words it as "longer than 255 characters",
  // which would puzzle anyone holding a name of 254.
  if (rc == IDN2_TOO_BIG_DOMAIN) return invalid(TooLong());
  if (rc != IDN2_OK) return invalid(idn2_strerror(rc));
  std::string ascii = tfplugin::AsciiLower(converted);
  idn2_free(converted);
  std::string why = Unusable(ascii);
  if (!why.empty()) return invalid(why);
  return ascii;
}

}  // namespace zarvo::internal::dns
