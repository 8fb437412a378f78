// File operations of the cookie file: reading it whole, and replacing its content so that
// a reader (or the next run, after a crash or a full disk) sees either the old content or
// the new one, never a cut-off file.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "zarvo/internal/api/error.h"

namespace zarvo::internal::api {

// Stands in for write(2): same arguments, same result and errno convention.
using CookieFileWriteFn = std::function<ssize_t(int fd, const void* data, size_t size)>;

// The whole content of an open file. Error: "read <path>: <reason>".
Result<std::string> ReadWholeFile(int fd, const std::string& path);

// Which step of a replacement failed, so that callers can tell creating the new file,
// writing it and putting it in place apart.
enum class ReplaceStep { kCreate, kWrite, kRename };

struct ReplaceFailure {
  ReplaceStep step;
  Error error;
};

// Writes `content` to a new file in the directory of `path` with permission bits `mode`
// and renames it over `path`. On failure the new file is removed and `path` is untouched.
// `write` defaults to write(2).
tfplugin::Result<void, ReplaceFailure> ReplaceFileContent(const std::string& path,
                                                          std::string_view content, mode_t mode,
                                                          const CookieFileWriteFn& write);

}  // namespace zarvo::internal::api
