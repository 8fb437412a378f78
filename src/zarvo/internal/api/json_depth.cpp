#include "zarvo/internal/api/json_depth.h"

namespace zarvo::internal::api {

namespace {

bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E'; }

}  // namespace

JsonTextScan ScanJsonText(std::string_view text) {
  JsonTextScan scan;
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > scan.deepest) scan.deepest = depth;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '0' &&
               (i + 2 == text.size() || !IsNumberChar(text[i + 2])) &&
               (i == 0 || (text[i - 1] != 'e' && text[i - 1] != 'E'))) {
      // A minus sign that follows an "e" belongs to an exponent.
      scan.negative_zeros.push_back(i);
    }
  }
  return scan;
}

}  // namespace zarvo::internal::api
