#include "zarvo/internal/api/cookie_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "zarvo/internal/api/cookie_text.h"

namespace zarvo::internal::api {

Result<std::string> ReadWholeFile(int fd, const std::string& path) {
  std::string content;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size > 0) content.reserve(static_cast<size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Error(OsErrorText("read", path, errno)));
    }
    if (n == 0) return content;
    content.append(buf, static_cast<size_t>(n));
  }
}

tfplugin::Result<void, ReplaceFailure> ReplaceFileContent(const std::string& path,
                                                          std::string_view content, mode_t mode,
                                                          const CookieFileWriteFn& write) {
  auto failure = [](ReplaceStep step, std::string message) {
    return tfplugin::MakeUnexpected(ReplaceFailure{step, Error(std::move(message))});
  };

  // The new file lives next to the old one so that the rename stays within one file
  // system and is atomic.
  std::string tmp_template = path + ".tmp-XXXXXX";
  std::vector<char> tmp_path(tmp_template.begin(), tmp_template.end());
  tmp_path.push_back('\0');
  int fd = mkostemp(tmp_path.data(), O_CLOEXEC);
  if (fd < 0) return failure(ReplaceStep::kCreate, OsErrorText("open", tmp_template, errno));
  std::string tmp(tmp_path.data());
  auto discard = [&] {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
  };

  // fchmod is not subject to the umask, so the bits are exactly those asked for.
  if (fchmod(fd, mode) != 0) {
    int err = errno;
    discard();
    return failure(ReplaceStep::kCreate, OsErrorText("chmod", tmp, err));
  }

  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = write ? write(fd, p, left) : ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string message =
          n < 0 ? OsErrorText("write", tmp, errno) : "write " + tmp + ": short write";
      discard();
      return failure(ReplaceStep::kWrite, std::move(message));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Some file systems report a full disk only when the file is closed.
  int close_result = ::close(fd);
  fd = -1;
  if (close_result != 0) {
    int err = errno;
    discard();
    return failure(ReplaceStep::kWrite, OsErrorText("close", tmp, err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    std::string message = "rename " + tmp + " " + path + ": " + ErrnoText(errno);
    discard();
    return failure(ReplaceStep::kRename, std::move(message));
  }
  return {};
}

}  // namespace zarvo::internal::api
