#include "tfplugin/utf8.h"

namespace tfplugin {

namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

Utf8Rune DecodeUtf8Rune(std::string_view text) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = at(0);
  if (b0 < 0x80) return {b0, 1, true};
  // The second byte's range depends on the first: this is where overlong forms,
  // surrogates and code points above U+10FFFF are excluded.
  size_t size;
  unsigned char lo = 0x80, hi = 0xBF;
  uint32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {};
  }
  if (text.size() < size) return {};
  unsigned char b1 = at(1);
  if (b1 < lo || b1 > hi) return {};
  cp = (cp << 6) | (b1 & 0x3F);
  for (size_t i = 2; i < size; ++i) {
    if (!IsContinuation(at(i))) return {};
    cp = (cp << 6) | (at(i) & 0x3F);
  }
  return {cp, size, true};
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    Utf8Rune rune = DecodeUtf8Rune(text.substr(i));
    if (!rune.valid) return false;
    i += rune.size;
  }
  return true;
}

std::string ReplaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    Utf8Rune rune = DecodeUtf8Rune(text.substr(i));
    if (rune.valid) {
      out.append(text.substr(i, rune.size));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += rune.size;
  }
  return out;
}

}  // namespace tfplugin
