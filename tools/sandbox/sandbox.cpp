#include "sandbox/sandbox.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

#include "tfplugin/ascii.h"

namespace tools::sandbox {

namespace {

using nlohmann::json;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The value of the cookie `name` in a Cookie header, "" when it is not there.
std::string CookieValue(const std::string& header, std::string_view name) {
  std::string_view rest = header;
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string_view pair = Trim(rest.substr(0, end));
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
      return std::string(pair.substr(eq + 1));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return "";
}

}  // namespace

std::string RecordedRequest::Header(const std::string& name) const {
  auto it = headers.find(tfplugin::AsciiLower(name));
  return it == headers.end() ? "" : it->second;
}

bool RecordedRequest::HasHeader(const std::string& name) const {
  return headers.count(tfplugin::AsciiLower(name)) > 0;
}

Sandbox::Sandbox(SandboxOptions options)
    : options_(std::move(options)), registrar_(options_.registrar) {}

tfplugin::Result<std::unique_ptr<Sandbox>, std::string> Sandbox::Start(SandboxOptions options) {
  std::unique_ptr<Sandbox> sandbox(new Sandbox(std::move(options)));
  const SandboxOptions& o = sandbox->options_;
  sandbox->tls_ = !o.cert_file.empty() && !o.key_file.empty();
  if (sandbox->tls_) {
    auto server = std::make_unique<httplib::SSLServer>(o.cert_file.c_str(), o.key_file.c_str());
    if (!server->is_valid()) {
      return tfplugin::MakeUnexpected(std::string("cannot load certificate or key"));
    }
    sandbox->server_ = std::move(server);
  } else {
    sandbox->server_ = std::make_unique<httplib::Server>();
  }
  size_t threads = static_cast<size_t>(std::max(1, o.threads));
  sandbox->server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // Clients keep their connection for many calls, as the provider's client does.
  sandbox->server_->set_keep_alive_max_count(1000000);
  // The head and the body of a reply are written separately; without this, Nagle's
  // algorithm holds the body back until the client's delayed ACK, 40 ms per call.
  sandbox->server_->set_tcp_nodelay(true);
  sandbox->Install();

  int port = o.port;
  if (port == 0) {
    port = sandbox->server_->bind_to_any_port(o.host);
  } else if (!sandbox->server_->bind_to_port(o.host, port)) {
    port = -1;
  }
  if (port <= 0) {
    return tfplugin::MakeUnexpected("cannot bind to " + o.host + ":" + std::to_string(o.port));
  }
  sandbox->port_ = port;
  httplib::Server* server = sandbox->server_.get();
  sandbox->thread_ = std::thread([server] { server->listen_after_bind(); });
  // stop() only takes effect once the accept loop runs.
  while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return sandbox;
}

Sandbox::~Sandbox() { Stop(); }

void Sandbox::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string Sandbox::Url() const { return UrlFor("/jsonrpc/"); }

std::string Sandbox::UrlFor(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://" + options_.host + ":" +
         std::to_string(port_) + path;
}

void Sandbox::SetFault(const std::string& method, Fault fault) {
  std::lock_guard<std::mutex> lock(mu_);
  ActiveFault active{std::move(fault), std::nullopt};
  if (active.fault.duration.count() > 0) {
    active.until = std::chrono::steady_clock::now() + active.fault.duration;
  }
  faults_[method] = std::move(active);
}

void Sandbox::ClearFaults() {
  std::lock_guard<std::mutex> lock(mu_);
  faults_.clear();
}

std::vector<RecordedRequest> Sandbox::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

std::vector<RecordedRequest> Sandbox::RequestsFor(const std::string& rpc_method) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_) {
    if (r.rpc_method == rpc_method) out.push_back(r);
  }
  return out;
}

void Sandbox::ClearRequests() {
  std::lock_guard<std::mutex> lock(mu_);
  requests_.clear();
}

std::optional<Fault> Sandbox::TakeFaultLocked(const std::string& method) {
  auto now = std::chrono::steady_clock::now();
  for (const std::string& key : {method, std::string("*")}) {
    auto it = faults_.find(key);
    if (it == faults_.end()) continue;
    if (it->second.until && now >= *it->second.until) {
      faults_.erase(it);
      continue;
    }
    Fault fault = it->second.fault;
    if (it->second.fault.times > 0 && --it->second.fault.times == 0) faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

bool Sandbox::SleepUnlessStopping(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lock(mu_);
  return !stop_cv_.wait_for(lock, d, [this] { return stopping_; });
}

std::map<std::string, MethodStats> Sandbox::Stats() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stats_;
}

void Sandbox::Install() {
  server_->Get("/sandbox/stats", [this](const httplib::Request&, httplib::Response& res) {
    json counts = json::object();
    for (const auto& [method, s] : Stats()) {
      counts[method] = {{"calls", s.calls}, {"reply_bytes", s.reply_bytes}};
    }
    res.set_content(counts.dump(), "application/json");
  });
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    std::multimap<std::string, std::string> headers;
    for (const auto& [name, value] : req.headers)
      headers.emplace(tfplugin::AsciiLower(name), value);
    int status = 200;
    std::string body, content_type;
    std::vector<std::pair<std::string, std::string>> reply_headers;
    Served served =
        Serve(req.method, req.path, headers, req.body, status, body, content_type, reply_headers);
    {
      std::lock_guard<std::mutex> lock(mu_);
      MethodStats& s = stats_[served.rpc_method];
      ++s.calls;
      s.reply_bytes += static_cast<int64_t>(body.size());
    }
    res.status = status;
    if (served.cut_reply) {
      for (const auto& [name, value] : reply_headers) res.set_header(name, value);
      // The head goes out with the full length announced, then the connection ends.
      res.set_content_provider(body.size(), content_type,
                               [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    for (const auto& [name, value] : reply_headers) res.set_header(name, value);
    if (!body.empty() || !content_type.empty()) res.set_content(body, content_type);
  };
  server_->Post(".*", handler);
  server_->Get(".*", handler);
}

Sandbox::Served Sandbox::Serve(const std::string& http_method, const std::string& path,
                               const std::multimap<std::string, std::string>& headers,
                               const std::string& body, int& status, std::string& reply_body,
                               std::string& content_type,
                               std::vector<std::pair<std::string, std::string>>& reply_headers) {
  RecordedRequest record;
  record.http_method = http_method;
  record.path = path;
  record.headers = headers;
  record.body = body;
  json envelope = json::parse(body, nullptr, false);
  bool is_envelope = http_method == "POST" && envelope.is_object() && envelope.contains("method") &&
                     envelope["method"].is_string();
  if (is_envelope) {
    record.rpc_method = envelope["method"].get<std::string>();
    if (envelope.contains("params")) record.params = envelope["params"];
  }
  // The fault is taken together with the recording, so that a test that sees the request
  // recorded knows which fault it met.
  std::optional<Fault> fault;
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(record);
    fault = TakeFaultLocked(http_method == "GET" ? "GET" : record.rpc_method);
  }
  const std::string rpc_method = record.rpc_method;
  const bool cut = fault && fault->cut_reply;
  if (options_.latency.count() > 0 && !SleepUnlessStopping(options_.latency)) {
    status = 503;
    reply_body = json{{"code", 2400}, {"msg", "Command failed: sandbox stopping"}}.dump();
    content_type = "application/json; charset=utf-8";
    return {rpc_method, cut};
  }

  auto reply_json = [&](int http_status, const json& value) {
    status = http_status;
    reply_body = value.dump();
    content_type = "application/json; charset=utf-8";
  };

  if (fault) {
    if (fault->delay.count() > 0 && !SleepUnlessStopping(fault->delay)) {
      reply_json(503, {{"code", 2400}, {"msg", "Command failed: sandbox stopping"}});
      return {rpc_method, cut};
    }
    for (const auto& cookie : fault->set_cookies) reply_headers.emplace_back("Set-Cookie", cookie);
    for (const auto& header : fault->headers) reply_headers.push_back(header);
    if (fault->redirect) {
      status = fault->redirect->status;
      std::string location = fault->redirect->location;
      reply_headers.emplace_back("Location", location);
      return {rpc_method, cut};
    }
    if (fault->body) {
      status = fault->http_status.value_or(200);
      reply_body = *fault->body;
      content_type = fault->content_type;
      return {rpc_method, cut};
    }
    if (fault->result_code) {
      reply_json(fault->http_status.value_or(200),
                 {{"code", *fault->result_code}, {"msg", "Injected result code"}});
      return {rpc_method, cut};
    }
  }
  int normal_status = fault ? fault->http_status.value_or(200) : 200;
  if (http_method == "GET") {
    reply_json(fault && fault->http_status ? normal_status : 405,
               {{"code", 2001}, {"msg", "Command syntax error: use POST"}});
    return {rpc_method, cut};
  }
  if (!is_envelope) {
    reply_json(fault && fault->http_status ? normal_status : 400,
               {{"code", 2001}, {"msg", "Command syntax error"}});
    return {rpc_method, cut};
  }
  auto cookie_header = headers.find("cookie");
  std::string session = cookie_header == headers.end()
                            ? ""
                            : CookieValue(cookie_header->second, Registrar::kSessionCookie);
  RegistrarReply reply = registrar_.Handle(
      record.rpc_method, record.params.is_object() ? record.params : json::object(), session);
  if (reply.new_session) {
    reply_headers.emplace_back("Set-Cookie", std::string(Registrar::kSessionCookie) + "=" +
                                                 *reply.new_session + "; Path=/; HttpOnly" +
                                                 (tls_ ? "; Secure" : ""));
  }
  reply_json(normal_status, reply.body);
  return {rpc_method, cut};
}

}  // namespace tools::sandbox
