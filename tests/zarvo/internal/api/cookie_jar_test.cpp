// The cookie file: where it is, what a save writes, how a load and a save merge it, and
// what each failure does.
#include "zarvo/internal/api/cookie_jar.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tfplugin/log.h"

namespace zarvo::internal::api {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::system_clock;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string ReadText(const fs::path& path) {
  // A file that cannot be opened reads as empty text.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

mode_t Mode(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file-type bits, so the result compares directly with modes such as 0600.
  return st.st_mode & 07777;
}

// One entry of a cookie file; unnamed fields take plain defaults.
struct FileEntry {
  std::string name = "sid";
  std::string value = "v";
  std::string host = "api.example.com";
  std::string updated = "2023-11-14T22:00:00Z";
  std::string expires = "9999-12-31T23:59:59Z";
  bool persistent = false;

  // ordered_json keeps the keys in insertion order, the same order the jar writes in the expected
  // text below.
  std::string Json() const {
    nlohmann::ordered_json j;
    j["Name"] = name;
    j["Value"] = value;
    // The host fills both Domain and CanonicalHost, and HostOnly is true, so each entry is a
    // host-only cookie for that host.
    j["Domain"] = host;
    j["Path"] = "/";
    j["Secure"] = false;
    j["HttpOnly"] = false;
    j["Persistent"] = persistent;
    j["HostOnly"] = true;
    j["Expires"] = expires;
    j["Creation"] = "2023-11-14T20:00:00Z";
    j["LastAccess"] = updated;
    j["Updated"] = updated;
    j["CanonicalHost"] = host;
    return j.dump();
  }
};

std::string FileOf(const std::vector<FileEntry>& entries) {
  std::string out = "[";
  // FileOf({a, b}) gives "[a,b]\n", and FileOf({}) gives "[]\n".
  for (size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + entries[i].Json();
  return out + "]\n";
}

class EnvVar {
 public:
  // Sets the variable, or unsets it when value is null, and restores the earlier state on
  // destruction. name_ is only a pointer, so the name must outlive the object.
  EnvVar(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class CookieJarFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/cookie-jar-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ / "cookies.json";
    tfplugin::log::SetSinkForTesting([this](std::string_view record) {
      std::lock_guard<std::mutex> lock(log_mu_);
      // Each record is parsed as JSON and only its "@message" is kept, so tests compare plain
      // text. The mutex guards against saves that log from other threads.
      logs_.push_back(nlohmann::json::parse(record)["@message"].get<std::string>());
    });
    // tz_ is set when the fixture is constructed, before SetUp; tzset makes the C library pick up
    // TZ=UTC0.
    tzset();
  }
  void TearDown() override {
    tfplugin::log::SetSinkForTesting(nullptr);
    fs::remove_all(dir_);
  }

  Result<std::shared_ptr<CookieJar>> NewJar(CookieJarOptions options = {}) {
    if (options.filename.empty()) options.filename = file_;
    // By default a jar uses the fixture's file and a clock that returns now_, so tests move time
    // by changing now_. The clock captures this, so a jar must not outlive the fixture.
    if (!options.now) options.now = [this] { return now_; };
    return CookieJar::New(options);
  }
  std::shared_ptr<CookieJar> MustNewJar(CookieJarOptions options = {}) {
    auto jar = NewJar(std::move(options));
    EXPECT_TRUE(jar) << jar.error().Message();
    return jar ? *jar : nullptr;
  }
  std::vector<std::string> Logs() {
    std::lock_guard<std::mutex> lock(log_mu_);
    return logs_;
  }
  // Files left in the directory besides the cookie file.
  std::vector<std::string> StrayFiles() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      // Anything else in the directory, such as a lock or temporary file, counts as stray.
      if (e.path() != file_) out.push_back(e.path().filename());
    }
    return out;
  }

  // Times in the file are written in UTC here.
  EnvVar tz_{"TZ", "UTC0"};
  fs::path dir_;
  fs::path file_;
  // 2023-11-14T22:13:20.5Z
  system_clock::time_point now_ =
      system_clock::time_point(seconds(1'700'000'000)) + std::chrono::milliseconds(500);
  std::mutex log_mu_;
  std::vector<std::string> logs_;
};

TEST_F(CookieJarFileTest, SaveWritesEveryEntryInFileOrder) {
  auto jar = MustNewJar();
  ASSERT_TRUE(jar);
  // sid has no Path, so it takes the request path's directory ("/rpc" from "/rpc/v1"). It has no
  // expiry either, so it stays non-persistent with the far-future Expires. pref's Max-Age=3600
  // makes Expires exactly one hour after now_, fraction kept.
  jar->SetCookies("https://api.example.com/rpc/v1",
                  {"sid=abc<&>; Secure; HttpOnly", "pref=1; Max-Age=3600; Path=/rpc/v1"});
  // The second cookie is set one second later, so its Creation, LastAccess and Updated are one
  // second after the others.
  now_ += seconds(1);
  // The Domain attribute makes HostOnly false and Domain the attribute's value, while
  // CanonicalHost keeps the request host.
  jar->SetCookies("https://a.example.org/", {"z=2; Domain=example.org; Expires=Wed, 01 Jan 2031 "
                                             "00:00:00 GMT"});
  ASSERT_TRUE(jar->Save());
  EXPECT_EQ(ReadText(file_),
            R"([{"Name":"z","Value":"2","Domain":"example.org","Path":"/","Secure":false,)"
            R"("HttpOnly":false,"Persistent":true,"HostOnly":false,)"
            R"("Expires":"2031-01-01T00:00:00Z","Creation":"2023-11-14T22:13:21.5Z",)"
            R"("LastAccess":"2023-11-14T22:13:21.5Z","Updated":"2023-11-14T22:13:21.5Z",)"
            R"("CanonicalHost":"a.example.org"},)"
            R"({"Name":"pref","Value":"1","Domain":"api.example.com","Path":"/rpc/v1",)"
            R"("Secure":false,"HttpOnly":false,"Persistent":true,"HostOnly":true,)"
            R"("Expires":"2023-11-14T23:13:20.5Z","Creation":"2023-11-14T22:13:20.5Z",)"
            R"("LastAccess":"2023-11-14T22:13:20.5Z","Updated":"2023-11-14T22:13:20.5Z",)"
            R"("CanonicalHost":"api.example.com"},)"
            R"({"Name":"sid","Value":"abc\u003c\u0026\u003e","Domain":"api.example.com",)"
            R"("Path":"/rpc","Secure":true,"HttpOnly":true,"Persistent":false,"HostOnly":true,)"
            R"("Expires":"9999-12-31T23:59:59Z","Creation":"2023-11-14T22:13:20.5Z",)"
            R"("LastAccess":"2023-11-14T22:13:20.5Z","Updated":"2023-11-14T22:13:20.5Z",)"
            R"("CanonicalHost":"api.example.com"}])"
            "\n");
  // A file the save creates gets mode 0600.
  EXPECT_EQ(Mode(file_), 0600);
  EXPECT_THAT(StrayFiles(), ElementsAre()) << "lock or temporary file left behind";
}

TEST_F(CookieJarFileTest, EmptyStoreWritesNullAndReadsBackSilently) {
  ASSERT_TRUE(MustNewJar()->Save());
  // An empty store is written as JSON null, not [], and reading null back logs nothing.
  EXPECT_EQ(ReadText(file_), "null\n");
  auto again = MustNewJar();
  ASSERT_TRUE(again->Save());
  EXPECT_EQ(ReadText(file_), "null\n");
  EXPECT_THAT(Logs(), ElementsAre());
}

TEST_F(CookieJarFileTest, SaveKeepsThePermissionsOfAnExistingFile) {
  WriteText(file_, "null\n");
  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
  auto jar = MustNewJar();
  jar->SetCookies("https://api.example.com/", {"sid=1"});
  ASSERT_TRUE(jar->Save());
  // The save keeps the 0640 mode of the file it replaces instead of resetting it to 0600.
  EXPECT_EQ(Mode(file_), 0640);
  EXPECT_THAT(ReadText(file_), HasSubstr(R"("Name":"sid")"));
}

TEST_F(CookieJarFileTest, SaveWritesThroughASymbolicLink) {
  fs::create_directory(dir_ / "real");
  fs::path target = dir_ / "real" / "cookies.json";
  WriteText(target, "null\n");
  fs::create_symlink(target, file_);
  auto jar = MustNewJar();
  jar->SetCookies("https://api.example.com/", {"sid=1"});
  ASSERT_TRUE(jar->Save());
  // The link stays a link, and the new contents go to its target.
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_THAT(ReadText(target), HasSubstr(R"("Name":"sid")"));
}

TEST_F(CookieJarFileTest, SessionCookiesOutliveTheRun) {
  {
    auto first = MustNewJar();
    first->SetCookies("https://api.example.com/", {"sid=session-1", "keep=1; Max-Age=86400"});
    ASSERT_TRUE(first->Save());
  }
  // 400 days later, keep's 86,400 s Max-Age has long expired, yet sid, which has no expiry, is
  // still sent after the reload.
  now_ += std::chrono::hours(24 * 400);
  auto second = MustNewJar();
  EXPECT_EQ(second->CookieHeader("https://api.example.com/"), "sid=session-1");

  CookieJarOptions without_session;
  // With session persistence off, only cookies that have an expiry are written to the file.
  without_session.persist_session_cookies = false;
  without_session.filename = dir_ / "persistent-only.json";
  auto third = MustNewJar(without_session);
  third->SetCookies("https://api.example.com/", {"sid=s", "keep=1; Max-Age=86400"});
  ASSERT_TRUE(third->Save());
  std::string text = ReadText(dir_ / "persistent-only.json");
  EXPECT_THAT(text, HasSubstr(R"("Name":"keep")"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr(R"("Name":"sid")")));
}

TEST_F(CookieJarFileTest, FilesThatHoldNoCookies) {
  struct Case {
    const char* content;
    bool warns;
  };
  // Empty, blank, null and [] files load silently. JSON of the wrong shape (an object, a string
  // for Secure, an unparseable time) loads as an empty store with one warning. Creation succeeds
  // in every case.
  const Case cases[] = {
      {"", false},
      {" \n", false},
      {"null\n", false},
      {"[]", false},
      {R"({"Name":"sid"})", true},
      {R"([{"Name":"sid","CanonicalHost":"h.example","Secure":"yes"}])", true},
      {R"([{"Name":"sid","CanonicalHost":"h.example","Updated":"yesterday"}])", true},
  };
  for (const auto& c : cases) {
    WriteText(file_, c.content);
    logs_.clear();
    auto jar = NewJar();
    ASSERT_TRUE(jar) << c.content << ": " << jar.error().Message();
    EXPECT_EQ((*jar)->CookieHeader("https://h.example/"), "") << c.content;
    if (c.warns) {
      ASSERT_EQ(Logs().size(), 1u) << c.content;
      EXPECT_THAT(Logs()[0], StartsWith("warning: discarding cookies in invalid format (error: "));
    } else {
      EXPECT_THAT(Logs(), ElementsAre()) << c.content;
    }
    // The next save replaces the file with the store's entries.
    (*jar)->SetCookies("https://h.example/", {"new=1"});
    ASSERT_TRUE((*jar)->Save());
    EXPECT_THAT(ReadText(file_), StartsWith(R"([{"Name":"new")")) << c.content;
  }
}

TEST_F(CookieJarFileTest, InvalidJsonFailsCreationButNotSaves) {
  std::string good = FileOf({FileEntry{}, FileEntry{.name = "other"}});
  // Half of a valid file is not valid JSON, so creation itself fails.
  WriteText(file_, good.substr(0, good.size() / 2));
  auto jar = NewJar();
  ASSERT_FALSE(jar);
  EXPECT_THAT(jar.error().Message(), StartsWith("cannot load cookies: cannot merge cookie data: "
                                                "parse error at line 1, column "));
  // Cause() exposes the wrapped merge error beneath the "cannot load cookies" prefix.
  const Error* merge = jar.error().Cause();
  ASSERT_NE(merge, nullptr);
  EXPECT_THAT(merge->Message(), StartsWith("cannot merge cookie data: parse error"));

  // A running jar that finds the file broken at a save replaces it.
  WriteText(file_, "null");
  auto running = MustNewJar();
  running->SetCookies("https://api.example.com/", {"sid=1"});
  // The file is corrupted only after the jar loaded a good one, so the save's merge logs the parse
  // error and overwrites the file instead of failing.
  WriteText(file_, "[{\"Name\":");
  ASSERT_TRUE(running->Save());
  ASSERT_EQ(Logs().size(), 1u);
  EXPECT_THAT(Logs()[0],
              StartsWith("cannot read cookie file to merge it; ignoring it: parse error"));
  // A fresh jar sees only the running jar's cookie, so nothing survived from the broken file.
  EXPECT_EQ(MustNewJar()->CookieHeader("https://api.example.com/"), "sid=1");
}

TEST_F(CookieJarFileTest, MergeKeepsTheLaterUpdate) {
  struct Case {
    std::string file_updated;
    std::string expected;
  };
  // The jar's own copy is updated at 2023-11-14T22:13:20.5Z.
  const Case cases[] = {
      {"2023-11-14T22:13:20.5Z", "sid=mine"},
      {"2023-11-14T23:13:20.5+01:00", "sid=mine"},  // the same instant
      {"2023-11-14T22:13:20.499999999Z", "sid=mine"},
      {"2023-11-14T22:13:20.500000001Z", "sid=theirs"},
  };
  for (const auto& c : cases) {
    // Removing the file makes each jar start empty.
    fs::remove(file_);
    auto jar = MustNewJar();
    jar->SetCookies("https://api.example.com/", {"sid=mine"});
    // Written after SetCookies, the file's entry is seen only by the merge inside Save.
    WriteText(file_, FileOf({FileEntry{.value = "theirs", .updated = c.file_updated}}));
    ASSERT_TRUE(jar->Save());
    // The jar's in-memory store shows the merged winner too, not just the file.
    EXPECT_EQ(jar->CookieHeader("https://api.example.com/"), c.expected) << c.file_updated;
    EXPECT_EQ(MustNewJar()->CookieHeader("https://api.example.com/"), c.expected) << c.file_updated;
  }
}

TEST_F(CookieJarFileTest, RemovalWinsOverAnOlderCopyInTheFile) {
  WriteText(file_, FileOf({FileEntry{.value = "old", .updated = "2023-11-14T22:00:00Z"}}));
  auto jar = MustNewJar();
  EXPECT_EQ(jar->CookieHeader("https://api.example.com/"), "sid=old");
  now_ += seconds(1);
  // Max-Age=0 is kept as an entry with an empty value, expiring and updated at now_. It beats the
  // file's copy, whose update is a few minutes older.
  jar->SetCookies("https://api.example.com/", {"sid=gone; Max-Age=0"});
  // Meanwhile another process still writes its older copy back.
  WriteText(file_, FileOf({FileEntry{.value = "old", .updated = "2023-11-14T22:10:00Z"}}));
  ASSERT_TRUE(jar->Save());
  EXPECT_EQ(jar->CookieHeader("https://api.example.com/"), "");
  std::string text = ReadText(file_);
  EXPECT_THAT(text, HasSubstr(R"("Name":"sid","Value":"","Domain":"api.example.com","Path":"/",)"
                              R"("Secure":false,"HttpOnly":false,"Persistent":true,)"));
  EXPECT_THAT(text, HasSubstr(R"("Expires":"2023-11-14T22:13:21.5Z")"));
  EXPECT_THAT(text, HasSubstr(R"("Updated":"2023-11-14T22:13:21.5Z")"));
  EXPECT_EQ(MustNewJar()->CookieHeader("https://api.example.com/"), "");
}

TEST_F(CookieJarFileTest, PrunesOnlyEntriesExpiredAndUpdatedADayAgo) {
  // now is 2023-11-14T22:13:20.5Z.
  WriteText(file_, FileOf({
                       FileEntry{.name = "live", .expires = "2023-11-15T00:00:00Z"},
                       FileEntry{.name = "recent",
                                 .updated = "2023-11-14T00:00:00Z",
                                 .expires = "2023-11-14T01:00:00Z"},
                       FileEntry{.name = "old",
                                 .updated = "2023-11-13T22:13:20.5Z",
                                 .expires = "2023-11-14T01:00:00Z"},
                       FileEntry{.name = "nohost", .host = ""},
                   }));
  auto jar = MustNewJar();
  ASSERT_TRUE(jar->Save());
  std::string text = ReadText(file_);
  EXPECT_THAT(text, HasSubstr(R"("Name":"live")"));
  EXPECT_THAT(text, HasSubstr(R"("Name":"recent","Value":"v")"));
  // old shows that an entry updated exactly one day earlier is already pruned. nohost is dropped
  // as well.
  EXPECT_THAT(text, ::testing::Not(HasSubstr(R"("Name":"old")")));
  EXPECT_THAT(text, ::testing::Not(HasSubstr(R"("Name":"nohost")")));

  // A lookup under the same registrable domain empties the expired entry's value; it stays
  // until a day after its last update.
  EXPECT_EQ(jar->CookieHeader("https://www.example.com/"), "");
  ASSERT_TRUE(jar->Save());
  EXPECT_THAT(ReadText(file_), HasSubstr(R"("Name":"recent","Value":"")"));
  // 1,699,999,200 s is the default FileEntry update time, so the new now_ is exactly a day after
  // live's update, and live has expired by then; both expired entries are gone.
  now_ = system_clock::time_point(seconds(1'699'999'200 + 86400));  // 2023-11-15T22:00:00Z
  ASSERT_TRUE(jar->Save());
  EXPECT_THAT(ReadText(file_), ::testing::Not(HasSubstr(R"("Name":"recent")")));
  EXPECT_THAT(ReadText(file_), ::testing::Not(HasSubstr(R"("Name":"live")")));
}

TEST_F(CookieJarFileTest, TimesKeepTheOffsetTheyWereReadWith) {
  FileEntry e{.updated = "2023-11-14T23:00:00.25+01:00"};
  WriteText(file_, FileOf({e}));
  auto jar = MustNewJar();
  ASSERT_TRUE(jar->Save());
  // Times are written back with the offset and fraction they were read with, not converted to UTC.
  EXPECT_THAT(ReadText(file_), HasSubstr(R"("Updated":"2023-11-14T23:00:00.25+01:00")"));
}

TEST_F(CookieJarFileTest, MissingFileOrDirectory) {
  auto jar = MustNewJar();
  // Loading a missing file creates neither the file nor a lock file.
  EXPECT_FALSE(fs::exists(file_)) << "loading must not create the file";
  EXPECT_THAT(StrayFiles(), ElementsAre());

  // A missing directory starts an empty store, but no save can lock the file.
  fs::path missing = dir_ / "missing" / "cookies.json";
  auto orphan = MustNewJar({.filename = missing.string()});
  auto saved = orphan->Save();
  // The save fails because the lock file cannot be created in a directory that does not exist; the
  // error chain ends with the open of the lock path.
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Message(),
            "cannot lock cookie file: file locked for too long; giving up: cannot acquire lock: "
            "Lock Create of " +
                missing.string() + ".lock failed: open " + missing.string() +
                ".lock: no such file or directory");
}

TEST_F(CookieJarFileTest, NonEmptyLockFileBlocksLoadAndSave) {
  auto jar = MustNewJar();
  WriteText(dir_ / "cookies.json.lock", "not ours");
  // A lock file with content is never taken over: both creation and Save give up with this chain
  // and leave the lock's content untouched.
  const std::string chain =
      "file locked for too long; giving up: cannot acquire lock: "
      "can't Lock file \"" +
      file_.string() + ".lock\": has non-zero size";
  auto created = NewJar();
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().Message(), "cannot load cookies: cannot lock cookie file: " + chain);
  auto saved = jar->Save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Message(), "cannot lock cookie file: " + chain);
  EXPECT_EQ(ReadText(dir_ / "cookies.json.lock"), "not ours");
}

TEST_F(CookieJarFileTest, UnopenableCookieFile) {
  fs::create_directory(file_);
  // A directory in the cookie file's place makes creation fail at the read. A jar created earlier
  // fails its save at the open instead.
  auto created = NewJar();
  ASSERT_FALSE(created);
  EXPECT_THAT(created.error().Message(),
              StartsWith("cannot load cookies: cannot merge cookie data: read " + file_.string() +
                         ": is a directory"));
  fs::remove(file_);
  auto jar = MustNewJar();
  fs::create_directory(file_);
  auto saved = jar->Save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Message(),
            "cannot open cookie file: open " + file_.string() + ": is a directory");
}

TEST_F(CookieJarFileTest, FailedWriteLeavesThePreviousFile) {
  auto jar = MustNewJar();
  jar->SetCookies("https://api.example.com/", {"sid=first"});
  ASSERT_TRUE(jar->Save());
  const std::string before = ReadText(file_);

  CookieJarOptions options;
  options.filename = file_;
  options.now = [this] { return now_; };
  // A disk that fills up after a few bytes.
  options.write_file = [](int fd, const void* data, size_t size) -> ssize_t {
    if (lseek(fd, 0, SEEK_CUR) >= 10) {
      errno = ENOSPC;
      return -1;
    }
    return ::write(fd, data, std::min<size_t>(size, 10));
  };
  auto full_disk = MustNewJar(options);
  full_disk->SetCookies("https://api.example.com/", {"sid=second"});
  auto saved = full_disk->Save();
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().Message(), StartsWith("write " + file_.string() + ".tmp-"));
  EXPECT_THAT(saved.error().Message(), HasSubstr(": no space left on device"));
  EXPECT_EQ(ReadText(file_), before);
  EXPECT_THAT(StrayFiles(), ElementsAre());
  EXPECT_EQ(MustNewJar()->CookieHeader("https://api.example.com/"), "sid=first");
}

TEST_F(CookieJarFileTest, ProcessKilledInTheMiddleOfASaveLeavesThePreviousFile) {
  auto jar = MustNewJar();
  jar->SetCookies("https://api.example.com/", {"sid=first"});
  ASSERT_TRUE(jar->Save());
  const std::string before = ReadText(file_);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CookieJarOptions options;
    options.filename = file_;
    // The child's jar has no now hook and so uses the real clock. _exit(3) is reached only if the
    // hook failed to kill the process.
    options.write_file = [](int fd, const void* data, size_t size) -> ssize_t {
      // Half the text reaches the file, then the process dies.
      ssize_t n = ::write(fd, data, size / 2);
      (void)n;
      ::kill(::getpid(), SIGKILL);
      return -1;
    };
    auto dying = CookieJar::New(options);
    if (!dying) _exit(2);
    (*dying)->SetCookies("https://api.example.com/", {"sid=second", "more=1"});
    (void)(*dying)->Save();
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  // The half-written text never replaced the file, but the killed process left its lock file
  // behind.
  EXPECT_EQ(ReadText(file_), before);
  // The dead process's lock file is empty and unlocked: the next save takes it over.
  EXPECT_TRUE(fs::exists(dir_ / "cookies.json.lock"));
  auto next = MustNewJar();
  // The new jar loads despite the leftover lock and still sees the first save's cookie.
  EXPECT_EQ(next->CookieHeader("https://api.example.com/"), "sid=first");
  next->SetCookies("https://api.example.com/", {"sid=third"});
  ASSERT_TRUE(next->Save());
  EXPECT_EQ(MustNewJar()->CookieHeader("https://api.example.com/"), "sid=third");
}

TEST_F(CookieJarFileTest, DefaultLocation) {
  struct Case {
    const char* env;
    const char* home;
    std::string expected;
  };
  // A non-empty ZARVO_COOKIE_FILE is used as given, even when relative. Otherwise the name is HOME
  // joined with ".zarvo-cookies.json", with no doubled slash; an empty or unset HOME gives the
  // bare relative name.
  const Case cases[] = {
      {"/data/c.json", "/home/u", "/data/c.json"},
      {"relative.json", "/home/u", "relative.json"},
      {"", "/home/u", "/home/u/.zarvo-cookies.json"},
      {nullptr, "/home/u/", "/home/u/.zarvo-cookies.json"},
      {nullptr, "", ".zarvo-cookies.json"},
      {nullptr, nullptr, ".zarvo-cookies.json"},
  };
  for (const auto& c : cases) {
    // These EnvVars restore both variables at the end of each iteration.
    EnvVar env("ZARVO_COOKIE_FILE", c.env);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(CookieJar::DefaultFilename(), c.expected)
        << (c.env ? c.env : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }

  // An empty file name in the options means the default location.
  EnvVar home("HOME", dir_.c_str());
  EnvVar env("ZARVO_COOKIE_FILE", nullptr);
  // The empty options select the default location, and HOME points at the test directory, so the
  // file lands there.
  auto jar = CookieJar::New(CookieJarOptions{});
  ASSERT_TRUE(jar) << jar.error().Message();
  EXPECT_EQ((*jar)->Filename(), (dir_ / ".zarvo-cookies.json").string());
  ASSERT_TRUE((*jar)->Save());
  EXPECT_EQ(ReadText(dir_ / ".zarvo-cookies.json"), "null\n");
}

TEST_F(CookieJarFileTest, MemoryOnlyJarTouchesNoFile) {
  auto jar = MustNewJar({.filename = file_.string(), .no_persist = true});
  jar->SetCookies("https://api.example.com/", {"sid=1"});
  // With no_persist the save succeeds while the store stays in memory: no file, lock or temporary
  // file is created.
  ASSERT_TRUE(jar->Save());
  EXPECT_EQ(jar->CookieHeader("https://api.example.com/"), "sid=1");
  EXPECT_THAT(StrayFiles(), ElementsAre());
  EXPECT_FALSE(fs::exists(file_));
}

}  // namespace
}  // namespace zarvo::internal::api
