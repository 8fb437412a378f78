#include "zarvo/internal/api/curl_pool.h"

#include <climits>

namespace zarvo::internal::api {

namespace {

// Idle handles beyond this many are closed: enough for the concurrency the host uses,
// without holding on to connections after a burst.
constexpr size_t kMaxIdleHandles = 32;

// "No time limit of its own" on connecting: libcurl treats 0 as its 300 s default, so the
// longest value it takes stands for none. The caller's context still ends a request.
constexpr long kNoConnectTimeoutMs = INT_MAX;

void CloseHandle(CurlHandle& handle) {
  if (handle.easy) curl_easy_cleanup(handle.easy);
  handle.easy = nullptr;
}

}  // namespace

Result<std::unique_ptr<CurlPool>> CurlPool::New(CurlSettings settings) {
  static std::once_flag global_init;
  static CURLcode global_rc = CURLE_OK;
  std::call_once(global_init, [] { global_rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global_rc != CURLE_OK) return Fail(Error(curl_easy_strerror(global_rc)));

  std::unique_ptr<CurlPool> pool(new CurlPool());
  pool->settings_ = std::move(settings);
  pool->share_ = curl_share_init();
  if (!pool->share_) return Fail(Error("cannot create libcurl share handle"));
  curl_share_setopt(pool->share_, CURLSHOPT_LOCKFUNC, &CurlPool::LockShare);
  curl_share_setopt(pool->share_, CURLSHOPT_UNLOCKFUNC, &CurlPool::UnlockShare);
  curl_share_setopt(pool->share_, CURLSHOPT_USERDATA, pool.get());
  curl_share_setopt(pool->share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(pool->share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return pool;
}

CurlPool::~CurlPool() {
  // Handles use the share, so they go first.
  for (auto& handle : idle_) CloseHandle(*handle);
  idle_.clear();
  if (share_) curl_share_cleanup(share_);
}

void CurlPool::LockShare(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<CurlPool*>(self)->share_locks_[data].lock();
}

void CurlPool::UnlockShare(CURL*, curl_lock_data data, void* self) {
  static_cast<CurlPool*>(self)->share_locks_[data].unlock();
}

bool CurlPool::Configure(CurlHandle& handle) const {
  CURL* e = handle.easy;
  bool ok = true;
  auto set = [&ok](CURLcode rc) { ok = ok && rc == CURLE_OK; };
  set(curl_easy_setopt(e, CURLOPT_SHARE, share_));
  set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, handle.error_buffer));
  // Threads: no signals for timeouts (the DNS resolver runs in its own thread).
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  // The proxy variables of the environment are not consulted.
  set(curl_easy_setopt(e, CURLOPT_PROXY, ""));
  // No compressed encoding is asked for, and nothing that arrives is decompressed.
  set(curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L));
  set(curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS)));
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
  // Redirects are followed by the transport, so that the cookie store sees every hop.
  set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kNoConnectTimeoutMs));
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
  if (!settings_.ca_file.empty()) {
    set(curl_easy_setopt(e, CURLOPT_CAINFO, settings_.ca_file.c_str()));
  }
  if (!settings_.ca_dir.empty()) {
    set(curl_easy_setopt(e, CURLOPT_CAPATH, settings_.ca_dir.c_str()));
  }
  if (!settings_.user_agent.empty()) {
    set(curl_easy_setopt(e, CURLOPT_USERAGENT, settings_.user_agent.c_str()));
  }
  set(curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L));
  return ok;
}

std::unique_ptr<CurlHandle> CurlPool::Acquire() {
  {
    std::lock_guard<std::mutex> lock(idle_mu_);
    if (!idle_.empty()) {
      auto handle = std::move(idle_.back());
      idle_.pop_back();
      return handle;
    }
  }
  auto handle = std::make_unique<CurlHandle>();
  handle->easy = curl_easy_init();
  if (!handle->easy || !Configure(*handle)) {
    CloseHandle(*handle);
    return nullptr;
  }
  return handle;
}

void CurlPool::Release(std::unique_ptr<CurlHandle> handle) {
  if (!handle) return;
  {
    std::lock_guard<std::mutex> lock(idle_mu_);
    if (idle_.size() < kMaxIdleHandles) {
      idle_.push_back(std::move(handle));
      return;
    }
  }
  CloseHandle(*handle);
}

}  // namespace zarvo::internal::api
