#include "zarvo/internal/api/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "tfplugin/go_quote.h"
#include "zarvo/internal/api/cookie_text.h"

namespace zarvo::internal::api {

namespace {

using Clock = std::chrono::steady_clock;

// Record locks belong to the process, not to a thread or a file descriptor: a second
// thread would be granted the lock it already holds, and closing any descriptor of the file
// would drop it. So threads of this process exclude each other here, before touching the
// file, and wait here for a release.
//
// Threads waiting for the same path take turns in the order they came: woken all at once
// and left to race, an unlucky thread could lose every race until its time ran out while
// the others kept saving, and give up a save on a busy machine.
struct HeldLockFiles {
  std::mutex mu;
  std::condition_variable released;
  std::set<std::string> paths;  // guarded by mu
  uint64_t next_ticket = 0;     // guarded by mu
  // Per path, the tickets of the threads that want it, in the order they came; only the
  // first may try. Guarded by mu.
  std::map<std::string, std::deque<uint64_t>> queues;
};

HeldLockFiles& ProcessHeldLockFiles() {
  static HeldLockFiles table;
  return table;
}

struct AttemptFailure {
  Error error;
  // Held by another thread of this process: worth waiting for its release.
  bool held_in_process = false;
};

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  if (ec) return path;
  return abs.lexically_normal().string();
}

Error CannotAcquire(const std::string& reason) {
  return Error::Wrap("cannot acquire lock: %w", Error(reason));
}

// One attempt, under the table's mutex so that no other thread of this process opens or
// closes the lock file in between.
tfplugin::Result<int, AttemptFailure> TryLock(HeldLockFiles& table, const std::string& path) {
  auto fail = [](Error e, bool in_process = false) {
    return tfplugin::MakeUnexpected(AttemptFailure{std::move(e), in_process});
  };
  if (table.paths.count(path)) {
    return fail(Error("file " + tfplugin::GoQuote(path) + " already locked"), true);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) {
    // Not one of our lock files; truncating it could destroy someone's data.
    return fail(
        CannotAcquire("can't Lock file " + tfplugin::GoQuote(path) + ": has non-zero size"));
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return fail(
        CannotAcquire("Lock Create of " + path + " failed: " + OsErrorText("open", path, errno)));
  }
  struct flock whole_file {};
  whole_file.l_type = F_WRLCK;
  whole_file.l_whence = SEEK_SET;
  whole_file.l_start = 0;
  whole_file.l_len = 0;  // to the end, however long the file grows
  if (::fcntl(fd, F_SETLK, &whole_file) != 0) {
    int err = errno;
    ::close(fd);
    return fail(CannotAcquire("Lock FcntlFlock of " + path + " failed: " + ErrnoText(err)));
  }
  // A releasing holder deletes the lock file before closing it. If this attempt opened the
  // file just before that deletion, its record lock now sits on a file that is no longer at
  // the path, while another process may create and lock a new one there: two holders. Only a
  // lock on the file that is still at the path counts.
  struct stat locked {
  }, at_path{};
  if (::fstat(fd, &locked) != 0 || ::stat(path.c_str(), &at_path) != 0 ||
      locked.st_dev != at_path.st_dev || locked.st_ino != at_path.st_ino) {
    ::close(fd);
    return fail(CannotAcquire("Lock FcntlFlock of " + path +
                              " failed: lock file was removed by its previous holder"));
  }
  table.paths.insert(path);
  return fd;
}

}  // namespace

Result<FileLock> FileLock::Acquire(const std::string& lock_path, const FileLockSchedule& schedule) {
  std::string path = AbsolutePath(lock_path);
  HeldLockFiles& table = ProcessHeldLockFiles();
  const Clock::time_point first = Clock::now();
  const Clock::time_point deadline = first + schedule.limit;
  std::chrono::nanoseconds gap = schedule.first_gap;
  Clock::time_point attempt_start = first;

  std::unique_lock<std::mutex> lock(table.mu);
  const uint64_t ticket = ++table.next_ticket;
  table.queues[path].push_back(ticket);
  // Leaves the queue however this ends, and lets the next thread in line try.
  auto leave_queue = [&] {
    auto& queue = table.queues[path];
    queue.erase(std::find(queue.begin(), queue.end(), ticket));
    if (queue.empty()) table.queues.erase(path);
    table.released.notify_all();
  };
  auto my_turn = [&] { return table.queues[path].front() == ticket; };
  std::optional<Error> last_error;

  for (;;) {
    if (!my_turn()) {
      if (!table.released.wait_until(lock, deadline, my_turn)) {
        leave_queue();
        return Fail(Error::Wrap(
            "file locked for too long; giving up: %w",
            last_error.value_or(Error("file " + tfplugin::GoQuote(path) + " already locked"))));
      }
      attempt_start = Clock::now();
    }
    auto attempt = TryLock(table, path);
    if (attempt) {
      leave_queue();
      return FileLock(path, *attempt);
    }
    AttemptFailure failure = std::move(attempt).error();
    last_error = failure.error;

    if (failure.held_in_process) {
      // Woken by the holder's release; the back-off gaps are for other processes, which
      // cannot signal us.
      bool free =
          table.released.wait_until(lock, deadline, [&] { return table.paths.count(path) == 0; });
      if (!free) {
        leave_queue();
        return Fail(Error::Wrap("file locked for too long; giving up: %w", failure.error));
      }
    } else {
      Clock::time_point next = attempt_start + gap;
      gap = std::min(std::chrono::nanoseconds(
                         static_cast<int64_t>(static_cast<double>(gap.count()) * schedule.growth)),
                     schedule.max_gap);
      if (next > deadline) {
        leave_queue();
        return Fail(Error::Wrap("file locked for too long; giving up: %w", failure.error));
      }
      // An attempt that took longer than the gap is followed at once. The turn is kept
      // while sleeping: the threads behind wait for this one.
      lock.unlock();
      std::this_thread::sleep_until(next);
      lock.lock();
    }
    attempt_start = Clock::now();
  }
}

FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() { Release(); }

void FileLock::Release() {
  if (fd_ < 0) return;
  HeldLockFiles& table = ProcessHeldLockFiles();
  {
    std::lock_guard<std::mutex> lock(table.mu);
    table.paths.erase(path_);
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
  }
  table.released.notify_all();
}

}  // namespace zarvo::internal::api
