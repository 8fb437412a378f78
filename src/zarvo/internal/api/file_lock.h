// An exclusive lock on a lock file, shared between the threads of this process (through a
// process-wide table of held paths) and between processes (through a non-blocking
// advisory record lock over the whole file). While held, the lock file exists and is empty;
// releasing deletes it.
#pragma once

#include <chrono>
#include <string>

#include "zarvo/internal/api/error.h"

namespace zarvo::internal::api {

// When attempts are made: the first at once, then with gaps that start at `first_gap` and
// grow by `growth` up to `max_gap`, measured from the start of one attempt to the start of
// the next; no attempt starts later than `limit` after the first. Threads of this process
// that wait for each other are woken by the release instead of sleeping through the gaps.
struct FileLockSchedule {
  std::chrono::nanoseconds first_gap = std::chrono::microseconds(100);
  double growth = 1.5;
  std::chrono::nanoseconds max_gap = std::chrono::milliseconds(100);
  std::chrono::nanoseconds limit = std::chrono::seconds(3);
};

class FileLock {
 public:
  // Takes the lock at `lock_path` (made absolute against the working directory). Error:
  // "file locked for too long; giving up: %w" around the last attempt's error.
  static Result<FileLock> Acquire(const std::string& lock_path,
                                  const FileLockSchedule& schedule = {});

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Removes the path from the table, deletes the lock file, then closes it, which drops
  // the record lock. Failures are not reported: the lock is gone either way.
  void Release();

  const std::string& Path() const { return path_; }

 private:
  FileLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_ = -1;
};

}  // namespace zarvo::internal::api
