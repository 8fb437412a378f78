// The cookie store that carries the registrar's API session: RFC 6265 storage and
// matching in memory, mirrored into the session cookie file so that the session outlives
// one run of the provider and is shared by provider processes running at the same time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "zarvo/internal/api/error.h"

namespace zarvo::internal::api {

struct CookieJarOptions {
  // Path of the session cookie file; empty means the default location: the value of
  // ZARVO_COOKIE_FILE when set and not empty, else ".zarvo-cookies.json" in $HOME.
  std::string filename;
  // Write cookies without an expiry to the file as well.
  bool persist_session_cookies = true;
  // Keep cookies in memory only (no file is read or written).
  bool no_persist = false;
  // Clock, replaceable in tests.
  std::function<std::chrono::system_clock::time_point()> now;
  // Replaces write(2) when the cookie file is written, with the same arguments and result;
  // lets tests simulate a full disk or a crash in the middle of a save.
  std::function<ssize_t(int fd, const void* data, size_t size)> write_file;
};

class CookieJarImpl;

class CookieJar {
 public:
  // Creates the store and loads the cookie file. Error: "cannot load cookies: %w".
  static Result<std::shared_ptr<CookieJar>> New(const CookieJarOptions& options);
  ~CookieJar();

  // The value of the Cookie header for a request to `url` ("" when no cookie matches);
  // cookies that are sent get their last-access time set to now. Only http and https
  // URLs get cookies.
  std::string CookieHeader(const std::string& url);

  // Stores the cookies that the response to a request for `url` set; each element is the
  // raw value of one Set-Cookie header. Cookies the storage rules reject are dropped.
  void SetCookies(const std::string& url, const std::vector<std::string>& set_cookie_values);

  // Merges the cookie file into memory and writes the store back to it, under the lock
  // file that serialises threads and processes.
  Result<void> Save();

  // The resolved path of the cookie file.
  const std::string& Filename() const;

  // Where the cookie file is when no file name is given: $ZARVO_COOKIE_FILE when set and
  // not empty, else ".zarvo-cookies.json" in $HOME (in the working directory when HOME is
  // empty).
  static std::string DefaultFilename();

 private:
  explicit CookieJar(std::unique_ptr<CookieJarImpl> impl);
  std::unique_ptr<CookieJarImpl> impl_;
};

}  // namespace zarvo::internal::api
