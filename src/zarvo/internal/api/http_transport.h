// The HTTP client of the API client: POSTs one body to one URL and returns the final
// response, following redirects itself so that the cookie store is asked before every
// hop and told about every hop's Set-Cookie headers. Redirects behave like those of the
// Go standard library's client, which the registrar's API is used with elsewhere: 301,
// 302 and 303 turn the POST into a GET without body, 307 and 308 repeat the POST, and the
// tenth request that is answered with a redirect ends the call with "stopped after 10
// redirects". There is no proxy, no compression and no time limit of its own; the
// caller's context ends a request in flight. Thread-safe: concurrent posts use separate
// handles from a pool.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tfplugin/context.h"
#include "zarvo/internal/api/curl_pool.h"
#include "zarvo/internal/api/error.h"
#include "zarvo/internal/api/retry_policy.h"
#include "zarvo/internal/api/session_cookies.h"

namespace zarvo::internal::api {

// The largest reply body read: far above the largest zone listing (a zone of 100,000
// records lists in about 15 MB), small enough that a hostile or broken endpoint cannot
// make the provider hold gigabytes.
inline constexpr size_t kMaxReplyBytes = size_t{64} << 20;

struct HttpResponse {
  int status = 0;
  // Status code and reason phrase, "404 Not Found".
  std::string status_line;
  // The body, when it was asked for.
  std::string body;
  // Set when the head arrived but the body could not be read to its end.
  std::optional<Error> body_error;
  // The Retry-After header of the final response, when it had one.
  std::optional<std::string> retry_after;
};

// A request that got no response head, worded as every such error of Post is.
Error PostError(const std::string& url, const std::string& reason);

class HttpTransport {
 public:
  // Server certificates are verified against the system's trusted roots, or the file and
  // directory that SSL_CERT_FILE and SSL_CERT_DIR name, as OpenSSL's own tools allow.
  static Result<std::unique_ptr<HttpTransport>> New();

  // Posts `body` to `url` with the given Content-Type. With `read_body` clear the call
  // returns once the final response head has arrived; the body is not kept. Errors (no
  // response head: connection, TLS, redirect, cancellation) read like
  // `Post "<url>": <reason>`.
  // `outcome`, when given, tells how the attempt ended, for the retry decision.
  Result<HttpResponse> Post(const tfplugin::ContextPtr& ctx, const std::string& url,
                            const std::string& body, std::string_view content_type,
                            SessionCookies& cookies, bool read_body,
                            AttemptOutcome* outcome = nullptr) const;

 private:
  explicit HttpTransport(std::unique_ptr<CurlPool> pool) : pool_(std::move(pool)) {}
  std::unique_ptr<CurlPool> pool_;
};

}  // namespace zarvo::internal::api
