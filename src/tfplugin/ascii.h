// Letter case as the protocols we speak define it for names they compare without regard
// to case (DNS names, cookie attributes and domains, URL schemes, HTTP header names): only
// A-Z and a-z are letters, whatever the locale, and no byte above 127 ever changes.
#pragma once

#include <string>
#include <string_view>

namespace tfplugin {

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

constexpr bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace tfplugin
