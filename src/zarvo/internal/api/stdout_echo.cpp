#include "zarvo/internal/api/stdout_echo.h"

#include <unistd.h>

#include <cerrno>

namespace zarvo::internal::api {

void WriteStdout(std::string_view text) {
  const char* p = text.data();
  size_t left = text.size();
  // One call writes the whole text; only a full pipe or a signal makes it return early,
  // and then the rest follows right away.
  while (left > 0) {
    ssize_t written = ::write(STDOUT_FILENO, p, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace zarvo::internal::api
