/*
 * Test helpers for the API client. StdoutCapture points descriptor 1 at an unlinked temporary file
 * and reads the file back once when finished. RecordingLogger and ScriptedCookies record each call
 * under their own mutex, so a test can read the records while client threads are still running.
 * TempDir makes a scratch directory and removes it on destruction. RawHttpServer serves one canned
 * reply on a loopback port from a background thread; the destructor shuts down and closes the
 * listening socket before joining that thread.
 */
#include "client_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zarvo::internal::api::testing {

StdoutCapture::StdoutCapture() {
  // Flush stdio first, so output buffered before the capture still goes to the real stdout and not
  // into the file.
  std::fflush(stdout);
  char path[] = "/tmp/zarvo-stdout-XXXXXX";
  file_fd_ = mkstemp(path);
  // mkstemp fills in the XXXXXX in place. Unlinking at once leaves the file reachable only through
  // file_fd_, so it vanishes when that descriptor is closed.
  unlink(path);
  // Keep a duplicate of the real stdout so that Finish can put it back.
  saved_fd_ = dup(STDOUT_FILENO);
  dup2(file_fd_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() { Finish(); }

std::string StdoutCapture::Finish() {
  // Finish can run twice, once by the test and once by the destructor; the second call only
  // returns the cached text.
  if (finished_) return text_;
  finished_ = true;
  // Flush before restoring, so printf output still in the buffer lands in the file and not on the
  // terminal.
  std::fflush(stdout);
  dup2(saved_fd_, STDOUT_FILENO);
  close(saved_fd_);
  // After the writes, the shared offset sits at the end of the file; rewind it before reading
  // back.
  lseek(file_fd_, 0, SEEK_SET);
  char buf[65536];
  ssize_t n;
  while ((n = read(file_fd_, buf, sizeof buf)) > 0) text_.append(buf, static_cast<size_t>(n));
  close(file_fd_);
  return text_;
}

void RecordingLogger::Info(int verbosity, std::string_view message) {
  std::lock_guard<std::mutex> lock(mu_);
  // Every message is kept, whatever its verbosity; filtering against Verbosity() is up to the
  // caller.
  records_.emplace_back(verbosity, std::string(message));
}

std::vector<std::pair<int, std::string>> RecordingLogger::Records() const {
  std::lock_guard<std::mutex> lock(mu_);
  return records_;
}

std::string ScriptedCookies::CookieHeader(const std::string& url) {
  std::lock_guard<std::mutex> lock(mu_);
  // Each requested URL is logged in order, but the header ignores the URL: every stored cookie is
  // sent.
  header_urls_.push_back(url);
  std::string header;
  for (const auto& [name, value] : cookies_) {
    // For stored pairs a=1 then b=2 the header is "a=1; b=2"; an empty store gives an empty
    // header.
    if (!header.empty()) header += "; ";
    header += name + "=" + value;
  }
  return header;
}

void ScriptedCookies::SetCookies(const std::string& url, const std::vector<std::string>& values) {
  std::lock_guard<std::mutex> lock(mu_);
  set_cookie_calls_.emplace_back(url, values);
  for (const auto& raw : values) {
    // Only text before the first ';' counts, so "sid=1; Path=/" stores sid with value 1. An entry
    // with no '=' is skipped, though set_cookie_calls_ has already recorded it.
    std::string pair = raw.substr(0, raw.find(';'));
    size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    std::string name = pair.substr(0, eq);
    // A re-set name loses its old pair and is appended, so it moves to the end of the header
    // order.
    std::erase_if(cookies_, [&](const auto& c) { return c.first == name; });
    cookies_.emplace_back(name, pair.substr(eq + 1));
  }
}

Result<void> ScriptedCookies::Save() {
  std::lock_guard<std::mutex> lock(mu_);
  ++saves_;
  // saves_ counts the failing call too. Only the nth save fails and later ones succeed. With
  // fail_on_ at its default 0 no save fails, because the count is at least 1 here.
  if (saves_ == fail_on_) return Fail(Error(fail_message_));
  return {};
}

void ScriptedCookies::FailSave(int nth, std::string message) {
  std::lock_guard<std::mutex> lock(mu_);
  fail_on_ = nth;
  fail_message_ = std::move(message);
}

int ScriptedCookies::Saves() const {
  std::lock_guard<std::mutex> lock(mu_);
  return saves_;
}

std::vector<std::string> ScriptedCookies::HeaderUrls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return header_urls_;
}

std::vector<std::pair<std::string, std::vector<std::string>>> ScriptedCookies::SetCookieCalls()
    const {
  std::lock_guard<std::mutex> lock(mu_);
  return set_cookie_calls_;
}

TempDir::TempDir() {
  char path[] = "/tmp/zarvo-client-test-XXXXXX";
  path_ = mkdtemp(path);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& content) {
  // Binary mode writes the bytes unchanged; an existing file is truncated.
  std::ofstream out(path, std::ios::binary);
  out << content;
}

RawHttpServer::RawHttpServer(std::string reply) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The zero-initialised sin_port asks the kernel for a free port, which getsockname reads back
  // below.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listen_fd_, 1);
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The thread captures the descriptor and the reply by value, so it never touches the server
  // object.
  thread_ = std::thread([fd = listen_fd_, reply = std::move(reply)] {
    int conn = accept(fd, nullptr, nullptr);
    if (conn < 0) return;
    std::string request;
    char buf[4096];
    // Read the head, then as much body as Content-Length announces.
    size_t need = std::string::npos;
    while (true) {
      size_t head_end = request.find("\r\n\r\n");
      if (head_end != std::string::npos && need == std::string::npos) {
        size_t length = 0;
        size_t at = request.find("Content-Length: ");
        // The header match is case-sensitive and must come before the blank line. For example, a
        // head ending at offset 100 with "Content-Length: 20" gives need = 100 + 4 + 20 = 124.
        // Without the header, reading stops at the end of the head.
        if (at != std::string::npos && at < head_end) length = std::stoul(request.substr(at + 16));
        need = head_end + 4 + length;
      }
      if (need != std::string::npos && request.size() >= need) break;
      ssize_t n = read(conn, buf, sizeof buf);
      // If the peer closes early or read fails, reading stops, but the reply is still written.
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    (void)!write(conn, reply.data(), reply.size());
    // Shutting down before close lets the client see end of stream right after the reply.
    shutdown(conn, SHUT_RDWR);
    close(conn);
  });
}

RawHttpServer::~RawHttpServer() {
  shutdown(listen_fd_, SHUT_RDWR);
  close(listen_fd_);
  if (thread_.joinable()) thread_.join();
}

std::string RawHttpServer::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/jsonrpc/";
}

}  // namespace zarvo::internal::api::testing
