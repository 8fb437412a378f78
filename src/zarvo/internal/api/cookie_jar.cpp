#include "zarvo/internal/api/cookie_jar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "tfplugin/log.h"
#include "zarvo/internal/api/cookie_file.h"
#include "zarvo/internal/api/cookie_json.h"
#include "zarvo/internal/api/cookie_set_cookie.h"
#include "zarvo/internal/api/cookie_store.h"
#include "zarvo/internal/api/cookie_text.h"
#include "zarvo/internal/api/cookie_url.h"
#include "zarvo/internal/api/file_lock.h"

namespace zarvo::internal::api {

namespace {

constexpr const char* kFileEnvVar = "ZARVO_COOKIE_FILE";
constexpr const char* kDefaultFileName = ".zarvo-cookies.json";
constexpr mode_t kNewFileMode = 0600;

// Closes a descriptor on every way out.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

// Where a save puts the new file: a cookie file that is a symbolic link is replaced at the
// link's target, as writing into it would, instead of having the link replaced by a file.
std::string ReplacementTarget(const std::string& filename) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(filename, ec)) return filename;
  auto target = std::filesystem::weakly_canonical(filename, ec);
  return ec ? filename : target.string();
}

}  // namespace

class CookieJarImpl {
 public:
  CookieJarImpl(const CookieJarOptions& options, std::string filename)
      : options_(options), filename_(std::move(filename)) {}

  const std::string& Filename() const { return filename_; }

  CookieTime Now() const {
    return CookieTime::FromClock(options_.now ? options_.now() : std::chrono::system_clock::now());
  }

  Result<void> Load();
  Result<void> Save();
  std::string CookieHeader(const std::string& url);
  void SetCookies(const std::string& url, const std::vector<std::string>& values);

 private:
  // Merges the file's entries into memory. Error: the text is not valid JSON. Valid JSON of
  // the wrong shape is logged and merges nothing.
  Result<void> MergeFileText(const std::string& text);

  Result<FileLock> LockFile() const {
    auto lock = FileLock::Acquire(filename_ + ".lock");
    if (!lock) return Fail(Error::Wrap("cannot lock cookie file: %w", lock.error()));
    return lock;
  }

  const CookieJarOptions options_;
  const std::string filename_;

  // The in-memory lock. A save takes it only after the file lock, never the other way round.
  std::mutex mu_;
  CookieStore store_;  // guarded by mu_
  // The file content this jar last wrote or found equal to its own: reading it again would
  // change nothing, since memory has only moved on from it through this jar's own updates,
  // which are all newer. Saves skip parsing it.
  std::string last_synced_content_;  // guarded by mu_
};

Result<void> CookieJarImpl::MergeFileText(const std::string& text) {
  auto decoded = DecodeCookieFile(text);
  if (!decoded) return Fail(decoded.error());
  if (decoded->format_problem) {
    tfplugin::log::StdLog(
        "warning: discarding cookies in invalid format (error: " + *decoded->format_problem + ")");
    return {};
  }
  for (auto& entry : decoded->entries) store_.Merge(std::move(entry));
  return {};
}

Result<void> CookieJarImpl::Load() {
  const CookieTime now = Now();
  std::filesystem::path dir = std::filesystem::path(filename_).parent_path();
  struct stat st {};
  if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0 && errno == ENOENT) return {};

  std::optional<std::string> content;
  {
    auto lock = LockFile();
    if (!lock) return Fail(lock.error());
    int fd = ::open(filename_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return {};
      return Fail(Error(OsErrorText("open", filename_, errno)));
    }
    FdCloser closer(fd);
    auto read = ReadWholeFile(fd, filename_);
    if (!read) return Fail(Error::Wrap("cannot merge cookie data: %w", read.error()));
    std::lock_guard<std::mutex> guard(mu_);
    if (auto merged = MergeFileText(*read); !merged) {
      return Fail(Error::Wrap("cannot merge cookie data: %w", merged.error()));
    }
  }
  std::lock_guard<std::mutex> guard(mu_);
  store_.Prune(now);
  return {};
}

Result<void> CookieJarImpl::Save() {
  if (options_.no_persist) return {};
  const CookieTime now = Now();
  auto lock = LockFile();
  if (!lock) return Fail(lock.error());

  // The old content is read up front and the new one goes to a fresh file that replaces it,
  // so that nothing can leave a cut-off cookie file behind.
  mode_t mode = kNewFileMode;
  std::optional<std::string> old_content;
  std::optional<Error> read_error;
  int fd = ::open(filename_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) {
      return Fail(
          Error::Wrap("cannot open cookie file: %w", OsErrorText("open", filename_, errno)));
    }
  } else {
    FdCloser closer(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      return Fail(
          Error::Wrap("cannot open cookie file: %w", OsErrorText("stat", filename_, errno)));
    }
    if (S_ISDIR(st.st_mode)) {
      return Fail(
          Error::Wrap("cannot open cookie file: %w", OsErrorText("open", filename_, EISDIR)));
    }
    mode = st.st_mode & 07777;
    auto read = ReadWholeFile(fd, filename_);
    if (read) {
      old_content = std::move(*read);
    } else {
      read_error = read.error();
    }
  }

  std::string new_content;
  {
    std::lock_guard<std::mutex> guard(mu_);
    if (read_error) {
      tfplugin::log::StdLog("cannot read cookie file to merge it; ignoring it: " +
                            read_error->Message());
    } else if (old_content && *old_content != last_synced_content_) {
      if (auto merged = MergeFileText(*old_content); !merged) {
        tfplugin::log::StdLog("cannot read cookie file to merge it; ignoring it: " +
                              merged.error().Message());
      }
    }
    store_.Prune(now);
    new_content = EncodeCookieFile(store_.SortedEntries(options_.persist_session_cookies));
    if (old_content && *old_content == new_content) {
      // Nothing to write: the file already says exactly this.
      last_synced_content_ = std::move(new_content);
      return {};
    }
  }
  // Writing needs no in-memory lock: the text is complete, and lookups need not wait for
  // the disk.
  auto replaced =
      ReplaceFileContent(ReplacementTarget(filename_), new_content, mode, options_.write_file);
  if (!replaced) {
    const ReplaceFailure& failure = replaced.error();
    switch (failure.step) {
      case ReplaceStep::kCreate:
        return Fail(Error::Wrap("cannot open cookie file: %w", failure.error));
      case ReplaceStep::kWrite:
        return Fail(failure.error);
      case ReplaceStep::kRename:
        // Renaming is what discards the old content now that it is no longer truncated.
        return Fail(Error::Wrap("cannot truncate file: %w", failure.error));
    }
  }
  std::lock_guard<std::mutex> guard(mu_);
  last_synced_content_ = std::move(new_content);
  return {};
}

std::string CookieJarImpl::CookieHeader(const std::string& url) {
  auto parsed = ParseCookieRequestUrl(url);
  if (!parsed) return "";
  const CookieTime now = Now();
  std::lock_guard<std::mutex> guard(mu_);
  return store_.Lookup(*parsed, now);
}

void CookieJarImpl::SetCookies(const std::string& url, const std::vector<std::string>& values) {
  auto parsed = ParseCookieRequestUrl(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return;
  std::vector<SetCookie> cookies;
  cookies.reserve(values.size());
  for (const auto& v : values) {
    if (auto c = ParseSetCookie(v)) cookies.push_back(std::move(*c));
  }
  if (cookies.empty()) return;
  const CookieTime now = Now();
  std::lock_guard<std::mutex> guard(mu_);
  for (const auto& c : cookies) store_.Set(*parsed, c, now);
}

Result<std::shared_ptr<CookieJar>> CookieJar::New(const CookieJarOptions& options) {
  std::string filename = options.filename.empty() ? DefaultFilename() : options.filename;
  auto impl = std::make_unique<CookieJarImpl>(options, std::move(filename));
  if (!options.no_persist) {
    if (auto loaded = impl->Load(); !loaded) {
      return Fail(Error::Wrap("cannot load cookies: %w", loaded.error()));
    }
  }
  return std::shared_ptr<CookieJar>(new CookieJar(std::move(impl)));
}

std::string CookieJar::DefaultFilename() {
  const char* override_path = std::getenv(kFileEnvVar);
  if (override_path && *override_path) return override_path;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return kDefaultFileName;
  return (std::filesystem::path(home) / kDefaultFileName).string();
}

CookieJar::CookieJar(std::unique_ptr<CookieJarImpl> impl) : impl_(std::move(impl)) {}
CookieJar::~CookieJar() = default;

std::string CookieJar::CookieHeader(const std::string& url) { return impl_->CookieHeader(url); }

void CookieJar::SetCookies(const std::string& url,
                           const std::vector<std::string>& set_cookie_values) {
  impl_->SetCookies(url, set_cookie_values);
}

Result<void> CookieJar::Save() { return impl_->Save(); }

const std::string& CookieJar::Filename() const { return impl_->Filename(); }

}  // namespace zarvo::internal::api
