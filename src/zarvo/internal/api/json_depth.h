// What a JSON text holds that must be known before it is parsed, read in one pass without
// parsing it: how deeply it nests its arrays and objects, so that a text nested too deeply
// for the recursive walks over a parsed value (copying, writing the fixed form, converting
// numbers) is refused before anything walks it; and where it spells the integer -0, whose
// sign the parser drops.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace zarvo::internal::api {

// No registrar reply and no cookie file nests anywhere near this deep; deeper is hostile
// or broken, and is refused whatever the stack size of the thread that reads it.
inline constexpr int kMaxJsonNesting = 64;

struct JsonTextScan {
  // The deepest nesting of arrays and objects, brackets inside strings ignored.
  int deepest = 0;
  // The offset of the "-" of each integer -0 outside strings (not -0.0, -0e0, nor an
  // exponent's "-0").
  std::vector<size_t> negative_zeros;
};
JsonTextScan ScanJsonText(std::string_view text);

inline int JsonNestingDepth(std::string_view text) { return ScanJsonText(text).deepest; }

}  // namespace zarvo::internal::api
