#include "zarvo/internal/api/http_transport.h"

#include "tfplugin/go_quote.h"

#include <strings.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zarvo/internal/api/status_text.h"
#include "zarvo/internal/api/url.h"

namespace zarvo::internal::api {

namespace {

using Clock = std::chrono::steady_clock;

// A Go client gives up after its tenth request is answered with a redirect.
constexpr int kMaxRequests = 10;

// Bodies that are not wanted (those of redirects, and all of them when the caller reads
// none) are drained so that the connection can serve the next request, but only so much
// and for so long: past either bound the connection is dropped instead.
constexpr size_t kMaxDrainBytes = 64 * 1024;
constexpr auto kMaxDrainTime = std::chrono::seconds(1);

bool IsFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool NameIs(std::string_view name, const char* wanted) {
  return name.size() == std::strlen(wanted) && strncasecmp(name.data(), wanted, name.size()) == 0;
}

// What one request hop saw; filled by libcurl's callbacks.
struct Hop {
  const tfplugin::Context* ctx = nullptr;
  bool wants_body = false;  // the caller reads the final response's body

  int status = 0;
  std::string reason;
  std::string location;
  bool has_location = false;
  std::vector<std::string> set_cookies;
  std::optional<std::string> retry_after;
  bool head_done = false;
  Clock::time_point head_time;

  std::string body;
  size_t drained = 0;
  bool dropped_body = false;  // the transfer was ended on purpose after the head
  bool too_large = false;     // the body went past kMaxReplyBytes
  bool cancelled = false;

  bool WillRedirect() const { return IsFollowedRedirect(status) && has_location; }
  bool KeepsBody() const { return wants_body && !WillRedirect(); }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim 1xx response may come before the real one.
    hop.status = 0;
    hop.reason.clear();
    hop.location.clear();
    hop.has_location = false;
    hop.set_cookies.clear();
    hop.retry_after.reset();
    hop.head_done = false;
    std::string_view rest =
        line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' ') + 1);
    hop.status = std::atoi(std::string(rest.substr(0, 3)).c_str());
    if (rest.size() > 3) hop.reason = std::string(Trim(rest.substr(3)));
    return n;
  }
  if (Trim(line).empty()) {
    if (hop.status >= 200) {
      hop.head_done = true;
      hop.head_time = Clock::now();
    }
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view name = Trim(line.substr(0, colon));
  std::string_view value = Trim(line.substr(colon + 1));
  if (NameIs(name, "Set-Cookie")) {
    hop.set_cookies.emplace_back(value);
  } else if (NameIs(name, "Location")) {
    hop.location = std::string(value);
    hop.has_location = true;
  } else if (NameIs(name, "Retry-After")) {
    hop.retry_after = std::string(value);
  }
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  size_t n = size * count;
  if (hop.KeepsBody()) {
    if (hop.body.size() + n > kMaxReplyBytes) {
      hop.too_large = true;
      return 0;  // ends the transfer
    }
    hop.body.append(data, n);
    return n;
  }
  hop.drained += n;
  if (hop.drained > kMaxDrainBytes) {
    hop.dropped_body = true;
    return 0;  // ends the transfer
  }
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& hop = *static_cast<Hop*>(user);
  if (hop.ctx && hop.ctx->Done()) {
    hop.cancelled = true;
    return 1;
  }
  if (hop.head_done && !hop.KeepsBody() && Clock::now() - hop.head_time > kMaxDrainTime) {
    hop.dropped_body = true;
    return 1;
  }
  return 0;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void Add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

std::string CurlMessage(CURLcode rc, const CurlHandle& handle) {
  if (handle.error_buffer[0] != '\0') return handle.error_buffer;
  return curl_easy_strerror(rc);
}

// Returns the handle to the pool however the post ends.
class HandleLease {
 public:
  HandleLease(CurlPool& pool) : pool_(pool), handle_(pool.Acquire()) {}
  ~HandleLease() { pool_.Release(std::move(handle_)); }
  CurlHandle* get() const { return handle_.get(); }

 private:
  CurlPool& pool_;
  std::unique_ptr<CurlHandle> handle_;
};

// How a transfer that curl ended with `rc` failed, for the retry decision: whether the
// request can have reached the server decides what may be repeated.
TransportFailure ClassifyCurlFailure(CURLcode rc, bool request_sent) {
  if (!request_sent) {
    switch (rc) {
      case CURLE_SSL_CONNECT_ERROR:
        return TransportFailure::TlsHandshake;
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_CONNECT:
      case CURLE_OPERATION_TIMEDOUT:
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
      case CURLE_GOT_NOTHING:
        return TransportFailure::NotConnected;
      default:
        return TransportFailure::Other;
    }
  }
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return TransportFailure::Timeout;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return TransportFailure::Dropped;
    default:
      return TransportFailure::Other;
  }
}

bool RequestSent(CURL* easy) {
  long size = 0;
  return curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &size) == CURLE_OK && size > 0;
}

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

Error PostError(const std::string& url, const std::string& reason) {
  return Error("Post " + tfplugin::GoQuote(url) + ": " + reason);
}

Result<std::unique_ptr<HttpTransport>> HttpTransport::New() {
  CurlSettings settings;
  settings.ca_file = EnvOrEmpty("SSL_CERT_FILE");
  settings.ca_dir = EnvOrEmpty("SSL_CERT_DIR");
  settings.user_agent = std::string("curl/") + curl_version_info(CURLVERSION_NOW)->version;
  auto pool = CurlPool::New(std::move(settings));
  if (!pool) return Fail(pool.error());
  return std::unique_ptr<HttpTransport>(new HttpTransport(std::move(pool).value()));
}

Result<HttpResponse> HttpTransport::Post(const tfplugin::ContextPtr& ctx, const std::string& url,
                                         const std::string& body, std::string_view content_type,
                                         SessionCookies& cookies, bool read_body,
                                         AttemptOutcome* outcome) const {
  AttemptOutcome ignored;
  AttemptOutcome& out = outcome ? *outcome : ignored;
  out = AttemptOutcome{TransportFailure::Other, 0};
  HandleLease lease(*pool_);
  CurlHandle* handle = lease.get();
  if (!handle) return Fail(PostError(url, "cannot create libcurl handle"));
  CURL* easy = handle->easy;

  std::string hop_url = url;
  bool post = true;
  for (int requests = 1;; ++requests) {
    auto parsed = Url::Parse(hop_url);
    if (!parsed) return Fail(PostError(hop_url, parsed.error().Message()));
    const std::string& scheme = parsed->Scheme();
    if (scheme != "http" && scheme != "https") {
      return Fail(PostError(hop_url, "unsupported protocol scheme " + tfplugin::GoQuote(scheme)));
    }
    if (ctx && ctx->Done()) {
      out.failure = TransportFailure::Cancelled;
      return Fail(PostError(hop_url, *ctx->Err()));
    }

    HeaderList headers;
    if (post) headers.Add("Content-Type: " + std::string(content_type));
    // libcurl would otherwise add "Accept: */*" and, for larger bodies, wait for a
    // "100 Continue"; the request carries only the headers the client means to send.
    headers.Add("Expect:");
    headers.Add("Accept:");
    std::string cookie = cookies.CookieHeader(hop_url);
    if (!cookie.empty()) headers.Add("Cookie: " + cookie);

    Hop hop;
    hop.ctx = ctx.get();
    hop.wants_body = read_body;
    handle->error_buffer[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_URL, hop_url.c_str());
    if (post) {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    } else {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &hop);
    long timeout_ms = 0;
    if (ctx && ctx->Deadline()) {
      // Rounded up, so that curl never gives up before the context's deadline has passed.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*ctx->Deadline() - Clock::now());
      timeout_ms = std::max<long>(1, static_cast<long>(left.count()));
    }
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms);

    CURLcode rc = curl_easy_perform(easy);
    char* redirect_target = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect_target);
    std::string next_url = redirect_target ? redirect_target : "";
    // The options point at this hop's locals.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);

    std::optional<Error> body_error;
    out.status = hop.head_done ? hop.status : 0;
    if (rc != CURLE_OK) {
      if (hop.cancelled || (ctx && ctx->Done())) {
        out.failure = TransportFailure::Cancelled;
        return Fail(PostError(hop_url, ctx->Err().value_or("context canceled")));
      }
      // The client has no time limit of its own: curl's timeout is the context's deadline.
      if (rc == CURLE_OPERATION_TIMEDOUT && ctx && ctx->Deadline()) {
        out.failure = TransportFailure::Cancelled;
        return Fail(PostError(hop_url, "context deadline exceeded"));
      }
      if (!hop.head_done) {
        out.failure = ClassifyCurlFailure(rc, RequestSent(easy));
        return Fail(PostError(hop_url, CurlMessage(rc, *handle)));
      }
      if (hop.too_large) {
        body_error = Error("reply body larger than the limit of " +
                           std::to_string(kMaxReplyBytes >> 20) + " MiB");
      } else if (hop.KeepsBody() && !hop.dropped_body) {
        body_error = Error(CurlMessage(rc, *handle));
      }
    }
    if (!hop.set_cookies.empty()) cookies.SetCookies(hop_url, hop.set_cookies);

    if (!hop.WillRedirect()) {
      HttpResponse response;
      response.status = hop.status;
      response.status_line =
          std::to_string(hop.status) + " " +
          (hop.reason.empty() ? std::string(StatusText(hop.status)) : hop.reason);
      response.body = std::move(hop.body);
      response.retry_after = std::move(hop.retry_after);
      // A reply that is too large would be as large again: not worth another attempt.
      out.failure = hop.too_large ? TransportFailure::Other
                    : body_error  ? TransportFailure::Dropped
                                  : TransportFailure::None;
      response.body_error = std::move(body_error);
      return response;
    }
    if (next_url.empty()) {
      return Fail(
          PostError(hop_url, "failed to parse Location header " + tfplugin::GoQuote(hop.location)));
    }
    if (requests >= kMaxRequests) {
      return Fail(PostError(next_url, "stopped after 10 redirects"));
    }
    if (hop.status == 301 || hop.status == 302 || hop.status == 303) post = false;
    hop_url = std::move(next_url);
  }
}

}  // namespace zarvo::internal::api
