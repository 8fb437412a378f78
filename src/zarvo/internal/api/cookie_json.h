// The JSON text of the cookie file: an array of entry objects with thirteen keys in fixed
// order, or null when there are none, compact and followed by a newline.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zarvo/internal/api/cookie_entry.h"
#include "zarvo/internal/api/error.h"

namespace zarvo::internal::api {

std::string EncodeCookieFile(const std::vector<const CookieEntry*>& entries);

struct DecodedCookieFile {
  std::vector<CookieEntry> entries;
  // Set when the file holds valid JSON that is not a list of cookie entries; the entries
  // are then empty.
  std::optional<std::string> format_problem;
};

// Reads the first JSON value of the text; anything after it is ignored, and a text of
// white space only holds no entries. Error: the text is not valid JSON (also when cut
// short), with the parser's description.
Result<DecodedCookieFile> DecodeCookieFile(std::string_view text);


}  // namespace zarvo::internal::api
