// A local stand-in for the registrar's JSON-RPC endpoint, for tests and demos: an HTTP
// (or HTTPS) server on loopback in front of the in-memory Registrar, with a session
// cookie set by "account.login", a record of every request it received, and faults that
// tests switch on per method (a result code, an HTML error page, a body that is not JSON,
// a delay, a redirect, extra Set-Cookie headers).
//
// Requests are POSTs of {"method": ..., "params": {...}} to any path; Url() names
// "/jsonrpc/". A GET (what a 301, 302 or 303 redirect turns a POST into) is recorded and
// answered with HTTP 405 and the result code 2001, except GET /sandbox/stats, which
// answers the counts of Stats() as JSON, for benchmarks that run the sandbox as a process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "sandbox/registrar.h"
#include "tfplugin/result.h"

namespace httplib {
class Server;
}

namespace tools::sandbox {

struct SandboxOptions {
  RegistrarOptions registrar;
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
  // PEM files of the server certificate (with its chain) and key; when both are set the
  // sandbox speaks HTTPS.
  std::string cert_file;
  std::string key_file;
  // Worker threads; each open keep-alive connection holds one.
  int threads = 32;
  // Every request waits this long before it is answered, as a distant registrar would.
  std::chrono::milliseconds latency{0};
};

// Requests served and reply bytes sent, per RPC method ("" for what was no envelope).
struct MethodStats {
  int64_t calls = 0;
  int64_t reply_bytes = 0;
};

struct Redirect {
  int status = 307;
  std::string location;  // absolute, or a path on the sandbox
};

// What the sandbox does instead of (or besides) answering a request normally. Fields
// that are left unset keep the normal behaviour.
struct Fault {
  // Waits this long before answering (cut short when the sandbox stops).
  std::chrono::milliseconds delay{0};
  // Answers with a redirect instead.
  std::optional<Redirect> redirect;
  // Answers {"code": result_code, "msg": ...} without running the method.
  std::optional<int> result_code;
  // The HTTP status of the answer (200 unless set).
  std::optional<int> http_status;
  // Answers with exactly this body (and content_type) instead of JSON.
  std::optional<std::string> body;
  std::string content_type = "text/html; charset=utf-8";
  // Set-Cookie headers added to the answer, redirects included.
  std::vector<std::string> set_cookies;
  // Other headers added to the answer ("Retry-After", say).
  std::vector<std::pair<std::string, std::string>> headers;
  // Runs the method, then ends the connection once the answer's head is out, as a front
  // end that fails in the middle of a reply does: the client gets no whole answer.
  bool cut_reply = false;
  // How many requests the fault applies to; -1: all of them.
  int times = -1;
  // For how long after SetFault it applies; zero: with no time limit.
  std::chrono::milliseconds duration{0};

  static Fault ResultCode(int code) {
    Fault f;
    f.result_code = code;
    return f;
  }
  static Fault HtmlPage(int status) {
    Fault f;
    f.http_status = status;
    f.body = "<html><head><title>" + std::to_string(status) +
             "</title></head><body><h1>Error</h1></body></html>";
    return f;
  }
  static Fault Body(std::string body, std::string content_type = "application/json") {
    Fault f;
    f.body = std::move(body);
    f.content_type = std::move(content_type);
    return f;
  }
  static Fault Delay(std::chrono::milliseconds d) {
    Fault f;
    f.delay = d;
    return f;
  }
  static Fault RedirectTo(int status, std::string location, int times = -1) {
    Fault f;
    f.redirect = Redirect{status, std::move(location)};
    f.times = times;
    return f;
  }
  // An HTTP error status with a JSON body, as a registrar's front end refuses a request
  // (429 Too Many Requests, 502, 503, 504), with a Retry-After header when one is given.
  static Fault Status(int http_status, std::optional<std::string> retry_after = std::nullopt) {
    Fault f;
    f.http_status = http_status;
    f.body = "{\"code\":2400,\"msg\":\"Command failed: HTTP " + std::to_string(http_status) + "\"}";
    f.content_type = "application/json";
    if (retry_after) f.headers.emplace_back("Retry-After", *retry_after);
    return f;
  }
  static Fault CutReply() {
    Fault f;
    f.cut_reply = true;
    return f;
  }
  Fault& Times(int n) {
    times = n;
    return *this;
  }
  Fault& For(std::chrono::milliseconds d) {
    duration = d;
    return *this;
  }
  static Fault SetCookies(std::vector<std::string> cookies) {
    Fault f;
    f.set_cookies = std::move(cookies);
    return f;
  }
};

struct RecordedRequest {
  std::string http_method;  // "POST", "GET"
  std::string path;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string rpc_method;  // "" when the body is no request envelope
  nlohmann::json params;   // the envelope's "params"; null when absent

  // The first value of the header `name` (any case), or "" when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

class Sandbox {
 public:
  // Binds and starts serving; the error says why it could not.
  static tfplugin::Result<std::unique_ptr<Sandbox>, std::string> Start(SandboxOptions options);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // "http://127.0.0.1:<port>/jsonrpc/" (https when serving TLS).
  std::string Url() const;
  // The URL of another path on the sandbox, "/moved" → "http://127.0.0.1:<port>/moved".
  std::string UrlFor(const std::string& path) const;
  int Port() const { return port_; }
  // Stops serving; waits for requests in progress (delays are cut short).
  void Stop();

  // Applies `fault` to requests for `method`; "*" stands for every method (a fault for
  // the method itself takes precedence). A GET counts as the method "GET".
  void SetFault(const std::string& method, Fault fault);
  void ClearFaults();

  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> RequestsFor(const std::string& rpc_method) const;
  void ClearRequests();
  // Counts since start; unlike Requests(), never cleared.
  std::map<std::string, MethodStats> Stats() const;

  Registrar& GetRegistrar() { return registrar_; }

 private:
  explicit Sandbox(SandboxOptions options);
  void Install();
  struct Served {
    std::string rpc_method;  // "" when the request was no envelope
    bool cut_reply = false;
  };
  Served Serve(const std::string& http_method, const std::string& path,
               const std::multimap<std::string, std::string>& headers, const std::string& body,
               int& status, std::string& reply_body, std::string& content_type,
               std::vector<std::pair<std::string, std::string>>& reply_headers);
  std::optional<Fault> TakeFaultLocked(const std::string& method);  // mu_ held
  bool SleepUnlessStopping(std::chrono::milliseconds d);

  SandboxOptions options_;
  Registrar registrar_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;

  mutable std::mutex mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;  // guarded by mu_
  struct ActiveFault {
    Fault fault;
    std::optional<std::chrono::steady_clock::time_point> until;
  };
  std::map<std::string, ActiveFault> faults_;  // guarded by mu_
  std::vector<RecordedRequest> requests_;      // guarded by mu_
  std::map<std::string, MethodStats> stats_;   // guarded by mu_
};

}  // namespace tools::sandbox
