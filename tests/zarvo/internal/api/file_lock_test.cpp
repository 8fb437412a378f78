/*
 * Tests FileLock::Acquire. It creates an empty lock file, holds it against other threads and other
 * processes, retries with back-off up to a limit, and deletes the file on release. Within one
 * process a table keyed by absolute path keeps threads out, and a waiting thread is woken by the
 * release. Across processes a record lock, reported as FcntlFlock, does the same job. A failure
 * wraps the last attempt's error, kept as Cause, in "file locked for too long; giving up". Each
 * test works in its own mkdtemp directory, which TearDown removes.
 */
#include "zarvo/internal/api/file_lock.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace zarvo::internal::api {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so tmpl then holds the created directory's name.
    char tmpl[] = "/tmp/file-lock-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = (dir_ / "f.lock").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string path_;
};

TEST_F(FileLockTest, HeldLockFileIsEmptyAndGoesAwayOnRelease) {
  {
    auto lock = FileLock::Acquire(path_);
    ASSERT_TRUE(lock) << lock.error().Message();
    EXPECT_EQ(lock->Path(), path_);
    ASSERT_TRUE(fs::exists(path_));
    EXPECT_EQ(fs::file_size(path_), 0u);
  }
  // Leaving the scope releases the lock, and the release deletes the file.
  EXPECT_FALSE(fs::exists(path_));

  // An empty lock file left by a process that died is simply taken over.
  std::ofstream(path_).close();
  auto lock = FileLock::Acquire(path_);
  ASSERT_TRUE(lock) << lock.error().Message();
}

TEST_F(FileLockTest, RelativePathsAreMadeAbsolute) {
  auto cwd = fs::current_path();
  // The old working directory is restored before any ASSERT can return early, so later tests do
  // not run inside a removed directory.
  fs::current_path(dir_);
  auto lock = FileLock::Acquire("sub/../f.lock");
  fs::current_path(cwd);
  ASSERT_TRUE(lock) << lock.error().Message();
  // Acquire succeeded although "sub" does not exist, so the path is resolved as text, and Path()
  // reports the absolute form.
  EXPECT_EQ(lock->Path(), path_);
  // The table knows it under its absolute name.
  auto again = FileLock::Acquire(path_, {.limit = 10ms});
  ASSERT_FALSE(again);
  // "already locked" comes from the in-process table, not from the record lock.
  EXPECT_EQ(again.error().Message(),
            "file locked for too long; giving up: file \"" + path_ + "\" already locked");
}

TEST_F(FileLockTest, WaitingThreadIsWokenByTheRelease) {
  auto held = FileLock::Acquire(path_);
  ASSERT_TRUE(held);
  std::atomic<bool> released{false};
  std::atomic<bool> acquired_before_release{false};
  std::thread waiter([&] {
    // A back-off schedule alone would give up here: its first retry is due after the limit.
    auto lock = FileLock::Acquire(path_, {.first_gap = 60s, .max_gap = 60s, .limit = 20s});
    EXPECT_TRUE(lock) << lock.error().Message();
    // Getting the lock before released was set would mean the table let the waiter in while the
    // lock was still held.
    if (!released) acquired_before_release = true;
  });
  // The sleep gives the waiter time to start waiting before the release.
  std::this_thread::sleep_for(50ms);
  released = true;
  held->Release();
  waiter.join();
  EXPECT_FALSE(acquired_before_release);
}

TEST_F(FileLockTest, ThreadsHoldTheLockOneAtATime) {
  std::atomic<int> inside{0};
  std::atomic<int> max_inside{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Eight threads take the lock 50 times each with default options, and no attempt may fail.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        auto lock = FileLock::Acquire(path_);
        if (!lock) {
          ++failures;
          continue;
        }
        // max_inside keeps the peak of inside. A failed compare_exchange_weak reloads seen, so the
        // loop ends once the peak is at least now_inside. A peak above 1 means two holders at
        // once.
        int now_inside = ++inside;
        int seen = max_inside.load();
        while (now_inside > seen && !max_inside.compare_exchange_weak(seen, now_inside)) {
        }
        --inside;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(max_inside, 1);
  // After the last release the file is gone.
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(FileLockTest, AnotherProcessHoldsTheRecordLock) {
  int to_parent[2], to_child[2];
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(pipe(to_child), 0);
  // The forked child is another process, so the parent meets its record lock rather than the
  // in-process table.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = FileLock::Acquire(path_);
    char c = lock ? 'y' : 'n';
    if (write(to_parent[1], &c, 1) != 1) _exit(2);
    if (read(to_child[0], &c, 1) != 1) _exit(3);
    _exit(0);  // skips the release, as a crash would
  }
  char c = 0;
  // The parent waits for the child's 'y', so it tries only once the child holds the lock.
  ASSERT_EQ(read(to_parent[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  auto blocked = FileLock::Acquire(path_, {.limit = 100ms});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().Message(),
            "file locked for too long; giving up: cannot acquire lock: Lock FcntlFlock of " +
                path_ + " failed: resource temporarily unavailable");

  // The child exits without releasing: its lock file stays, empty, and its record lock
  // goes with the process.
  ASSERT_EQ(write(to_child[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The file outlives the child because the release was skipped. The next Acquire takes it over
  // because it is empty and no record lock is left on it.
  EXPECT_TRUE(fs::exists(path_));
  auto lock = FileLock::Acquire(path_);
  EXPECT_TRUE(lock) << lock.error().Message();
  for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) close(fd);
}

TEST_F(FileLockTest, ReportsWhyTheLastAttemptFailed) {
  // A non-empty file is refused even though nobody holds it, so every attempt fails until the 5 ms
  // limit.
  std::ofstream(path_) << "data";
  auto nonempty = FileLock::Acquire(path_, {.limit = 5ms});
  ASSERT_FALSE(nonempty);
  EXPECT_EQ(nonempty.error().Message(),
            "file locked for too long; giving up: cannot acquire lock: can't Lock file \"" + path_ +
                "\": has non-zero size");
  // Cause keeps the last attempt's error without the giving-up prefix.
  ASSERT_NE(nonempty.error().Cause(), nullptr);
  EXPECT_EQ(nonempty.error().Cause()->Message(),
            "cannot acquire lock: can't Lock file \"" + path_ + "\": has non-zero size");

  // The quote and newline in the name come back escaped in the message.
  std::string odd = (dir_ / "quote\"d\n.lock").string();
  std::ofstream(odd) << "data";
  auto quoted = FileLock::Acquire(odd, {.limit = 1ms});
  ASSERT_FALSE(quoted);
  EXPECT_THAT(quoted.error().Message(), ::testing::HasSubstr("quote\\\"d\\n.lock\""));

  // The parent directory "no" does not exist, so creating the file fails. This too is retried
  // until the limit and reported under the same prefix.
  std::string missing = (dir_ / "no" / "f.lock").string();
  auto uncreatable = FileLock::Acquire(missing, {.limit = 1ms});
  ASSERT_FALSE(uncreatable);
  EXPECT_EQ(uncreatable.error().Message(),
            "file locked for too long; giving up: cannot acquire lock: Lock Create of " + missing +
                " failed: open " + missing + ": no such file or directory");
}

}  // namespace
}  // namespace zarvo::internal::api
