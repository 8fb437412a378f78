// Helpers for the client's tests: capturing what reaches descriptor 1, a logger that
// keeps its records, a cookie store that can be told to fail, a temporary directory, and
// a one-shot raw HTTP server for replies that a well-behaved server never sends.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zarvo/internal/api/logger.h"
#include "zarvo/internal/api/session_cookies.h"

namespace zarvo::internal::api::testing {

// Points descriptor 1 at a temporary file until Finish() (or destruction), which
// restores it and returns what was written.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  std::string Finish();

 private:
  int saved_fd_ = -1;
  int file_fd_ = -1;
  std::string text_;
  bool finished_ = false;
};

class RecordingLogger final : public Logger {
 public:
  explicit RecordingLogger(int verbosity = 0) : verbosity_(verbosity) {}
  int Verbosity() const override { return verbosity_; }
  void Info(int verbosity, std::string_view message) override;
  std::vector<std::pair<int, std::string>> Records() const;

 private:
  int verbosity_;
  mutable std::mutex mu_;
  std::vector<std::pair<int, std::string>> records_;
};

// An in-memory store of name=value pairs (attributes ignored) that records how the client
// used it and fails its n-th save when told to.
class ScriptedCookies final : public SessionCookies {
 public:
  std::string CookieHeader(const std::string& url) override;
  void SetCookies(const std::string& url, const std::vector<std::string>& values) override;
  Result<void> Save() override;

  void FailSave(int nth, std::string message);  // 1-based
  int Saves() const;
  std::vector<std::string> HeaderUrls() const;
  std::vector<std::pair<std::string, std::vector<std::string>>> SetCookieCalls() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> cookies_;
  int saves_ = 0;
  int fail_on_ = 0;
  std::string fail_message_;
  std::vector<std::string> header_urls_;
  std::vector<std::pair<std::string, std::vector<std::string>>> set_cookie_calls_;
};

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);

// Accepts one connection on 127.0.0.1, reads the request head and body, writes `reply`
// verbatim and closes the connection.
class RawHttpServer {
 public:
  explicit RawHttpServer(std::string reply);
  ~RawHttpServer();
  std::string Url() const;

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace zarvo::internal::api::testing
