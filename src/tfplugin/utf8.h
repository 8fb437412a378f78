// UTF-8 decoding by the strict rules (no overlong forms, no surrogates, nothing above
// U+10FFFF). Texts that reach the host travel in protocol fields that must hold valid
// UTF-8, and every writer and reader of the system agrees on which bytes are invalid and
// replaces each of them with U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tfplugin {

struct Utf8Rune {
  uint32_t code_point = 0;
  size_t size = 1;     // bytes taken; 1 for an invalid byte
  bool valid = false;  // false: the first byte does not start a valid sequence
};

// Decodes the sequence at the start of `text` (which must not be empty).
Utf8Rune DecodeUtf8Rune(std::string_view text);

// True when `text` is entirely valid UTF-8.
bool IsValidUtf8(std::string_view text);

// `text` with each byte that does not belong to a valid sequence replaced by U+FFFD.
std::string ReplaceInvalidUtf8(std::string_view text);

}  // namespace tfplugin
