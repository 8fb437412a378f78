// What the client needs of a cookie store: the Cookie header for each request hop, the
// Set-Cookie values of each response hop, and a save before and after every call. The
// persistent store (CookieJar) is the one the provider uses; tests may hand in another.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zarvo/internal/api/cookie_jar.h"
#include "zarvo/internal/api/error.h"

namespace zarvo::internal::api {

class SessionCookies {
 public:
  virtual ~SessionCookies() = default;
  // The Cookie header value for a request to `url`; "" when no cookie applies.
  virtual std::string CookieHeader(const std::string& url) = 0;
  // Stores the cookies set by the response to a request for `url` (raw header values).
  virtual void SetCookies(const std::string& url, const std::vector<std::string>& values) = 0;
  virtual Result<void> Save() = 0;
};

// The persistent cookie store behind the client's interface.
class JarSessionCookies final : public SessionCookies {
 public:
  explicit JarSessionCookies(std::shared_ptr<CookieJar> jar) : jar_(std::move(jar)) {}
  std::string CookieHeader(const std::string& url) override { return jar_->CookieHeader(url); }
  void SetCookies(const std::string& url, const std::vector<std::string>& values) override {
    jar_->SetCookies(url, values);
  }
  Result<void> Save() override { return jar_->Save(); }
  const std::shared_ptr<CookieJar>& Jar() const { return jar_; }

 private:
  std::shared_ptr<CookieJar> jar_;
};

}  // namespace zarvo::internal::api
