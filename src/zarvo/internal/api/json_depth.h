// How deeply a JSON text nests its arrays and objects, read without parsing it, so that a
// text nested too deeply for the recursive walks over a parsed value (copying, writing
// the fixed form, converting numbers) is refused before anything walks it.
#pragma once

#include <string_view>

namespace zarvo::internal::api {

// No registrar reply and no cookie file nests anywhere near this deep; deeper is hostile
// or broken, and is refused whatever the stack size of the thread that reads it.
inline constexpr int kMaxJsonNesting = 64;

// The deepest nesting of arrays and objects in `text`, brackets inside strings ignored.
int JsonNestingDepth(std::string_view text);

}  // namespace zarvo::internal::api
