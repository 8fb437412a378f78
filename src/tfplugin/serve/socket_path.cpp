/*
 * Picks a Unix socket path for the server and can hand the socket to a group. NewSocketPath
 * reserves a random name by creating the file exclusively and then deleting it, so the server can
 * bind there. ApplySocketGroup runs after the socket exists and changes its group and mode.
 */
#include "tfplugin/serve/socket_path.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tfplugin::serve {

namespace {

std::string SocketDirectory() {
  for (const char* var : {"PLUGIN_UNIX_SOCKET_DIR", "TMPDIR"}) {
    const char* dir = std::getenv(var);
    if (dir && *dir) return dir;
  }
  return "/tmp";
}

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

Result<std::string, std::string> NewSocketPath() {
  std::string dir = SocketDirectory();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // sun_path also holds the terminating NUL, so the usable length is one byte less.
  constexpr size_t kMaxPath = sizeof(sockaddr_un{}.sun_path) - 1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint32_t random = 0;
    if (getentropy(&random, sizeof random) != 0) return MakeUnexpected(ErrnoText("getentropy"));
    std::string path = dir + "/plugin" + std::to_string(random);
    if (path.size() > kMaxPath) {
      return MakeUnexpected("socket path too long for a Unix socket: " + path);
    }
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
      // The name is taken, so another number is drawn, for at most 100 tries.
      if (errno == EEXIST) continue;
      return MakeUnexpected(ErrnoText("creating " + path));
    }
    ::close(fd);
    if (::unlink(path.c_str()) != 0) return MakeUnexpected(ErrnoText("removing " + path));
    return path;
  }
  return MakeUnexpected("no free socket name in " + dir);
}

Result<void, std::string> ApplySocketGroup(const std::string& path) {
  const char* group = std::getenv("PLUGIN_UNIX_SOCKET_GROUP");
  if (!group || !*group) return {};
  gid_t gid;
  char* end = nullptr;
  errno = 0;
  unsigned long number = std::strtoul(group, &end, 10);
  // Only an all-digit, non-negative string counts as a number; anything else, e.g. "staff", is
  // looked up by name.
  if (errno == 0 && end && *end == '\0' && group[0] != '-') {
    gid = static_cast<gid_t>(number);
  } else {
    struct group* entry = ::getgrnam(group);
    if (!entry) return MakeUnexpected(std::string("unknown group ") + group);
    gid = entry->gr_gid;
  }
  // An owner of -1 leaves the owner unchanged.
  if (::chown(path.c_str(), static_cast<uid_t>(-1), gid) != 0) {
    return MakeUnexpected(ErrnoText("changing the group of " + path));
  }
  if (::chmod(path.c_str(), 0660) != 0) {
    return MakeUnexpected(ErrnoText("changing the mode of " + path));
  }
  return {};
}

}  // namespace tfplugin::serve
