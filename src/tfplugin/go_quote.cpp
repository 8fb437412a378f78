#include "tfplugin/go_quote.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace tfplugin {

namespace {

struct Rune {
  char32_t value;
  size_t length;
};

// Decodes one UTF-8 sequence; nothing when the bytes at the front are not valid UTF-8
// (overlong forms, surrogates and values past U+10FFFF included).
std::optional<Rune> DecodeRune(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(0);
  size_t length;
  char32_t value;
  char32_t minimum;
  if (b0 < 0x80) return Rune{b0, 1};
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() < length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return Rune{value, length};
}

// The non-ASCII characters that Go does not print as they are: C1 controls and the
// invisible separators and format characters that occur in practice.
bool IsNonPrinting(char32_t r) {
  return (r >= 0x80 && r <= 0x9F) || r == 0xA0 || r == 0xAD || (r >= 0x2000 && r <= 0x200F) ||
         (r >= 0x2028 && r <= 0x202F) || r == 0x205F || r == 0x3000 || r == 0xFEFF ||
         (r >= 0xFFF9 && r <= 0xFFFB);
}

void AppendFormatted(std::string& out, const char* format, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

}  // namespace

std::string GoQuote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    auto rune = DecodeRune(text);
    if (!rune) {
      AppendFormatted(out, "\\x%02x", static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    char32_t r = rune->value;
    switch (r) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (r < 0x20 || r == 0x7F) {
          AppendFormatted(out, "\\x%02x", static_cast<unsigned>(r));
        } else if (IsNonPrinting(r)) {
          AppendFormatted(out, r > 0xFFFF ? "\\U%08x" : "\\u%04x", static_cast<unsigned>(r));
        } else {
          out.append(text.substr(0, rune->length));
        }
    }
    text.remove_prefix(rune->length);
  }
  out += '"';
  return out;
}

}  // namespace tfplugin
