// libcurl easy handles for concurrent calls. Each handle keeps its own live connections,
// so a handle taken from the pool usually finds a connection to the endpoint already
// open; the pool hands out the most recently returned handle first for that reason.
// Handles share the DNS cache and TLS sessions (safe across threads with the share's
// locks); the connection cache itself is not shared, as libcurl does not support sharing
// it between threads.
#pragma once

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zarvo/internal/api/error.h"

namespace zarvo::internal::api {

// Settings that stay the same for every request of one client.
struct CurlSettings {
  std::string ca_file;  // CURLOPT_CAINFO when not empty
  std::string ca_dir;   // CURLOPT_CAPATH when not empty
  std::string user_agent;
};

struct CurlHandle {
  CURL* easy = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
};

class CurlPool {
 public:
  static Result<std::unique_ptr<CurlPool>> New(CurlSettings settings);
  ~CurlPool();
  CurlPool(const CurlPool&) = delete;
  CurlPool& operator=(const CurlPool&) = delete;

  // A handle configured with the client-wide settings; per-request options are the
  // caller's to set. Null when libcurl cannot make one.
  std::unique_ptr<CurlHandle> Acquire();
  void Release(std::unique_ptr<CurlHandle> handle);

 private:
  CurlPool() = default;
  static void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void UnlockShare(CURL*, curl_lock_data data, void* self);
  bool Configure(CurlHandle& handle) const;

  CurlSettings settings_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;
  std::mutex idle_mu_;
  std::vector<std::unique_ptr<CurlHandle>> idle_;  // guarded by idle_mu_
};

}  // namespace zarvo::internal::api
