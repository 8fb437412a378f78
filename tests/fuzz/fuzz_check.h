// The one way a fuzz target reports a broken property: it names the property, shows the
// input-derived values that broke it and aborts, so that libFuzzer keeps the input as a
// crash artifact. A plain assert would vanish in a build with NDEBUG.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zarvo_fuzz {

// Printable form of bytes for the failure message: C escapes for anything but printable
// ASCII, cut after `limit` bytes.
inline std::string Printable(std::string_view bytes, size_t limit = 512) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (bytes.size() > limit) out += "...(" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

[[noreturn]] inline void PropertyFailed(const char* file, int line, const char* property,
                                        const std::string& details) {
  std::fprintf(stderr, "\n==== fuzz property failed at %s:%d\n  property: %s\n%s\n", file, line,
               property, details.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace zarvo_fuzz

// Aborts with `details` (a std::string expression, evaluated only on failure) when `cond`
// does not hold.
#define FUZZ_CHECK(cond, details)                                                    \
  do {                                                                               \
    if (!(cond)) ::zarvo_fuzz::PropertyFailed(__FILE__, __LINE__, #cond, (details)); \
  } while (false)
