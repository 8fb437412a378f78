// Several savers sharing one cookie file, in threads and in processes, lose no cookie.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zarvo/internal/api/cookie_jar.h"
#include "zarvo/internal/api/cookie_json.h"

namespace zarvo::internal::api {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUrl = "https://api.example.com/rpc";

// Splits a header such as "a=1; b=2" into {"a", "b"}, dropping the single space after each ';'.
std::set<std::string> CookieNames(const std::string& header) {
  std::set<std::string> names;
  std::stringstream in(header);
  std::string part;
  while (std::getline(in, part, ';')) {
    if (!part.empty() && part[0] == ' ') part.erase(0, 1);
    names.insert(part.substr(0, part.find('=')));
  }
  return names;
}

// For example, Expected({"s0_"}, 2) gives {"s0_0", "s0_1"}.
std::set<std::string> Expected(const std::vector<std::string>& prefixes, int per_prefix) {
  std::set<std::string> out;
  for (const auto& p : prefixes) {
    for (int i = 0; i < per_prefix; ++i) out.insert(p + std::to_string(i));
  }
  return out;
}

// One API call's worth of cookie traffic: save, send, store what came back, save.
bool Exchange(CookieJar& jar, const std::string& cookie_name) {
  if (!jar.Save()) return false;
  jar.CookieHeader(kUrl);
  // Max-Age makes the named cookie persistent and unique to this call. "shared" is overwritten by
  // every saver, so many writers compete for one name.
  jar.SetCookies(kUrl, {cookie_name + "=1; Max-Age=3600", "shared=" + cookie_name});
  return static_cast<bool>(jar.Save());
}

class CookieConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/cookie-concurrency-test-XXXXXX";
    // Each test gets a fresh directory, so the cookie file and its lock file start out absent.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    options_.filename = (dir_ / "cookies.json").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::shared_ptr<CookieJar> NewJar() {
    auto jar = CookieJar::New(options_);
    // EXPECT rather than ASSERT, because a fatal assertion cannot return a value; on failure
    // callers get a null jar.
    EXPECT_TRUE(jar) << jar.error().Message();
    return jar ? *jar : nullptr;
  }
  std::set<std::string> NamesInFile() {
    auto jar = NewJar();
    // A fresh jar loads from disk, so these names are exactly what reached the file. "shared" is
    // dropped because its final writer is unpredictable.
    auto names = CookieNames(jar->CookieHeader(kUrl));
    names.erase("shared");
    return names;
  }

  fs::path dir_;
  CookieJarOptions options_;
};

TEST_F(CookieConcurrencyTest, ThreadsSharingOneJar) {
  auto jar = NewJar();
  std::vector<std::thread> threads;
  std::vector<std::string> prefixes;
  std::atomic<int> failures{0};
  // 8 threads of 25 exchanges each must leave 200 distinct names.
  for (int t = 0; t < 8; ++t) {
    prefixes.push_back("s" + std::to_string(t) + "_");
    threads.emplace_back([&, prefix = prefixes.back()] {
      for (int i = 0; i < 25; ++i) {
        if (!Exchange(*jar, prefix + std::to_string(i))) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(NamesInFile(), Expected(prefixes, 25));
  // Once every save has returned, no lock file may remain.
  EXPECT_FALSE(fs::exists(options_.filename + ".lock"));
}

TEST_F(CookieConcurrencyTest, ThreadsWithTheirOwnJars) {
  // Each jar knows only its own cookies; only the merges at each save bring them together.
  std::vector<std::thread> threads;
  std::vector<std::string> prefixes;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    prefixes.push_back("o" + std::to_string(t) + "_");
    threads.emplace_back([&, prefix = prefixes.back()] {
      auto jar = NewJar();
      // A thread whose jar failed to open adds no names, and the comparison below then fails.
      if (!jar) return;
      for (int i = 0; i < 25; ++i) {
        if (!Exchange(*jar, prefix + std::to_string(i))) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(NamesInFile(), Expected(prefixes, 25));
}

TEST_F(CookieConcurrencyTest, TwoProcesses) {
  constexpr int kRounds = 60;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto jar = CookieJar::New(options_);
    // The child leaves only through _exit, so gtest's teardown never runs in it. Codes 2 and 3
    // tell a failed creation from a failed exchange.
    if (!jar) _exit(2);
    for (int i = 0; i < kRounds; ++i) {
      if (!Exchange(**jar, "child_" + std::to_string(i))) _exit(3);
    }
    _exit(0);
  }
  auto jar = NewJar();
  int failures = 0;
  for (int i = 0; i < kRounds; ++i) {
    if (!Exchange(*jar, "parent_" + std::to_string(i))) ++failures;
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(failures, 0);
  // Two processes of 60 rounds each must leave 120 names.
  EXPECT_EQ(NamesInFile(), Expected({"child_", "parent_"}, kRounds));
}

// A provider killed in the middle of saving (SIGKILL, no chance to clean up) must leave a
// cookie file that the next run loads whole, and a lock file that does not block it.
TEST_F(CookieConcurrencyTest, SaverKilledAtAnyMomentLeavesAFileThatLoads) {
  for (int round = 0; round < 25; ++round) {
    int ready[2];
    // The pipe lets the parent wait until the child has finished one whole exchange.
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      auto jar = CookieJar::New(options_);
      if (!jar) _exit(2);
      // One whole exchange first, so that the file has cookies to lose; then say so.
      if (!Exchange(**jar, "first" + std::to_string(round))) _exit(3);
      if (::write(ready[1], "x", 1) != 1) _exit(4);
      // An endless loop: the child ends only by the SIGKILL below.
      for (int i = 0;; ++i) {
        (void)Exchange(**jar, "k" + std::to_string(round) + "_" + std::to_string(i));
      }
    }
    ::close(ready[1]);
    char byte = 0;
    // Blocks until the child writes its byte. If the child exits first, read returns 0 and the
    // round fails.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "round " << round << ": the saver did not start";
    ::close(ready[0]);
    // Killed at a different moment of its saves each round.
    std::this_thread::sleep_for(std::chrono::microseconds(100 + round * 400));
    // The delay grows by 400 µs per round, from 100 µs in round 0 to 9,700 µs in round 24.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFSIGNALED tells the kill apart from an early _exit in the child.
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": " << status;

    std::ifstream in(options_.filename, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Decoding the raw text, not opening a jar, makes a torn write show up as an error or a
    // format_problem. At least the round's "first" cookie must be present.
    auto decoded = DecodeCookieFile(text);
    ASSERT_TRUE(decoded.has_value()) << "round " << round << ": " << decoded.error().Message();
    EXPECT_EQ(decoded->format_problem, std::nullopt) << "round " << round;
    EXPECT_GT(decoded->entries.size(), 0u) << "round " << round;
    auto jar = NewJar();
    ASSERT_NE(jar, nullptr);
    // A successful save shows that whatever lock file the killed child left does not block.
    EXPECT_TRUE(jar->Save()) << "round " << round;
  }
}

}  // namespace
}  // namespace zarvo::internal::api
