#include "zarvo/internal/api/cookie_text.h"

#include <cstring>

#include "tfplugin/ascii.h"

namespace zarvo::internal::api {

std::string ErrnoText(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not be in `buf`.
  std::string text = strerror_r(err, buf, sizeof buf);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = tfplugin::AsciiLower(text[0]);
  }
  return text;
}

std::string OsErrorText(std::string_view operation, std::string_view path, int err) {
  std::string out(operation);
  out += ' ';
  out += path;
  out += ": ";
  out += ErrnoText(err);
  return out;
}

}  // namespace zarvo::internal::api
