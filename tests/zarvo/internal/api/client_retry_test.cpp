// The client's retries against the sandbox registrar's faults: what is repeated for reads
// and for writes, what a write that may have happened says, the warnings on the log, and
// waits that end with the caller's context.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "client_test_support.h"
#include "sandbox/sandbox.h"
#include "tfplugin/log.h"
#include "zarvo/internal/api/client.h"

namespace zarvo::internal::api {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::StdoutCapture;
using testing::TempDir;
using tools::sandbox::Fault;
using tools::sandbox::Sandbox;
using tools::sandbox::SandboxOptions;

constexpr char kUser[] = "sandbox-user";
constexpr char kPassword[] = "sandbox-password";

// Every warning record written while it lives.
class WarningLog {
 public:
  // The sink may be called from other threads, so records_ is guarded by mu_; each record is
  // parsed as JSON and only those with @level warn are kept. Constructing a WarningLog replaces
  // the sink and destroying one clears it, so the logs in these tests never overlap.
  WarningLog() {
    tfplugin::log::SetSinkForTesting([this](std::string_view record) {
      auto j = nlohmann::json::parse(record);
      std::lock_guard<std::mutex> lock(mu_);
      if (j["@level"] == "warn") records_.push_back(j);
    });
  }
  ~WarningLog() { tfplugin::log::SetSinkForTesting(nullptr); }
  std::vector<nlohmann::json> Records() {
    std::lock_guard<std::mutex> lock(mu_);
    return records_;
  }

 private:
  std::mutex mu_;
  std::vector<nlohmann::json> records_;
};

// A TCP socket bound to a free port of 127.0.0.1, not yet listening.
int BindLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// A port on which nothing listens.
int ClosedPort() {
  // Nothing listens on the returned port once its socket is closed.
  int port = 0;
  ::close(BindLoopback(port));
  return port;
}

// Accepts connections on 127.0.0.1 and answers each with bytes that are no TLS, so that
// a client speaking HTTPS to it fails its handshake.
class NotTlsServer {
 public:
  // The accept loop runs on its own thread and ends when accept fails, which the destructor brings
  // about by shutting the socket down before joining.
  NotTlsServer() {
    fd_ = BindLoopback(port_);
    ::listen(fd_, 16);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        // Atomic because Connections is read from the test thread while this thread counts.
        ++connections_;
        const char reply[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        (void)!::write(c, reply, sizeof reply - 1);
        ::close(c);
      }
    });
  }
  ~NotTlsServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  // The URL uses https, so the plain-text 400 reply breaks the client's TLS handshake.
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/jsonrpc/"; }
  int Connections() const { return connections_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

class ClientRetryTest : public ::testing::Test {
 protected:
  // Each test starts from a logged-in client. The login request is then cleared from the sandbox's
  // record, so RequestsFor counts only the test's own calls, and StdoutCapture keeps the client's
  // echo of the login reply off the output.
  void SetUp() override {
    auto sandbox = Sandbox::Start(SandboxOptions{});
    ASSERT_TRUE(sandbox.has_value()) << sandbox.error();
    sandbox_ = std::move(sandbox).value();
    client_ = MakeClient(sandbox_->Url());
    StdoutCapture quiet;
    auto login = client_->Call(ctx_, "account.login", {{"user", kUser}, {"pass", kPassword}});
    quiet.Finish();
    ASSERT_TRUE(login.has_value() && login->Code() == 1000);
    sandbox_->ClearRequests();
  }

  // max_retries counts repeats after the first attempt, so the default of 3 gives the "of 4" seen
  // in the warnings.
  std::shared_ptr<Client> MakeClient(const std::string& url, int max_retries = 3) {
    ClientOptions options;
    options.cookie_jar.filename = dir_.File("cookies.json");
    options.max_retries = max_retries;
    // Short waits, so that the tests do not wait as a user would; Retry-After is cut to
    // 20 ms, which shows in the warnings.
    options.retry_timing.first_wait = 1ms;
    options.retry_timing.max_wait = 4ms;
    options.retry_timing.max_retry_after = 20ms;
    auto client = NewClient(kUser, kPassword, *Url::Parse(url), nullptr, false, options);
    EXPECT_TRUE(client.has_value());
    // On failure the EXPECT has already marked the test, and a null client is returned.
    return client ? *client : nullptr;
  }

  TempDir dir_;
  std::unique_ptr<Sandbox> sandbox_;
  std::shared_ptr<Client> client_;
  tfplugin::ContextPtr ctx_ = tfplugin::Context::Background();
};

// Each case sets one fault on one method and counts what reached the sandbox. 503 and 429 are
// repeated for reads and writes alike, while 502, 504 and a cut reply are repeated only for reads.
// A fault without Times holds for every request, so the call uses all 4 attempts.
TEST_F(ClientRetryTest, WhatIsRepeatedForReadsAndForWrites) {
  struct Case {
    const char* name;
    const char* method;
    Fault fault;
    size_t requests;  // what reached the sandbox
    bool fails;       // the call returns an error
    const char* error_part;
  };
  const Params no_params;
  // When a status fault outlasts the retries, the last reply is still returned, but an HTML page
  // in place of a reply ends in an error naming the 4 attempts; a write whose reply is cut fails
  // with the hint that it may have been carried out.
  const Case cases[] = {
      {"read refused with 503 twice", "account.info", Fault::Status(503).Times(2), 3, false, ""},
      {"write refused with 503 twice", "contact.update", Fault::Status(503).Times(2), 3, false, ""},
      {"read rate-limited", "domain.info", Fault::Status(429, "1").Times(1), 2, false, ""},
      {"write rate-limited", "domain.update", Fault::Status(429).Times(1), 2, false, ""},
      {"read behind a bad gateway", "nameserver.info", Fault::Status(502).Times(1), 2, false, ""},
      {"write behind a bad gateway", "domain.update", Fault::Status(502).Times(1), 1, false, ""},
      {"read behind a gateway timeout", "dnssec.listkeys", Fault::Status(504).Times(1), 2, false,
       ""},
      {"write behind a gateway timeout", "domain.update", Fault::Status(504).Times(1), 1, false,
       ""},
      {"read whose reply is cut", "account.info", Fault::CutReply().Times(1), 2, false, ""},
      {"write whose reply is cut", "contact.update", Fault::CutReply().Times(1), 1, true,
       "; the registrar may have carried out this contact.update all the same: a refresh or an "
       "import will show whether it did"},
      {"read refused every time", "account.info", Fault::Status(503), 4, false, ""},
      {"page instead of a reply every time", "account.info", Fault::HtmlPage(503), 4, true,
       " (gave up after 4 attempts)"},
      {"write refused every time, page", "domain.update", Fault::HtmlPage(503), 4, true,
       " (gave up after 4 attempts)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox_->ClearFaults();
    sandbox_->ClearRequests();
    sandbox_->SetFault(c.method, c.fault);
    WarningLog log;
    StdoutCapture capture;
    auto reply = client_->Call(ctx_, c.method, no_params);
    std::string echoed = capture.Finish();
    EXPECT_EQ(sandbox_->RequestsFor(c.method).size(), c.requests);
    ASSERT_EQ(!reply.has_value(), c.fails) << (reply ? reply->ApiError() : reply.error().Message());
    if (c.fails) EXPECT_THAT(reply.error().Message(), HasSubstr(c.error_part));
    // Only the reply that is kept is echoed.
    EXPECT_EQ(echoed.find("Response ("), echoed.rfind("Response ("));

    auto warnings = log.Records();
    // One warning per repeat: a case with 3 requests logs 2 warnings, numbered "1 of 4" and "2 of
    // 4".
    ASSERT_EQ(warnings.size(), c.requests - 1);
    for (size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_EQ(warnings[i]["@message"], "retrying a failed API call");
      EXPECT_EQ(warnings[i]["method"], c.method);
      EXPECT_EQ(warnings[i]["attempt"], std::to_string(i + 1) + " of 4");
      EXPECT_FALSE(warnings[i]["cause"].get<std::string>().empty());
      EXPECT_THAT(warnings[i].dump(), Not(HasSubstr(kPassword)));
    }
    if (std::string(c.name) == "read rate-limited") {
      // Retry-After: 1 asked for a second, cut to the 20 ms cap.
      EXPECT_EQ(warnings.at(0)["wait"], "0.02s");
      EXPECT_EQ(warnings.at(0)["cause"], "HTTP 429 Too Many Requests");
    }
  }
}

// The cut reply on this write is not repeated, yet the registrar's store holds the record, which
// is why the error says the call may have been carried out.
TEST_F(ClientRetryTest, WriteWhoseReplyIsCutHappenedAtTheRegistrar) {
  sandbox_->SetFault("nameserver.createRecord", Fault::CutReply());
  StdoutCapture quiet;
  auto reply = client_->Call(ctx_, "nameserver.createRecord",
                             {{"domain", "example.com"}, {"type", "A"}, {"content", "192.0.2.1"}});
  quiet.Finish();
  ASSERT_FALSE(reply.has_value());
  EXPECT_THAT(reply.error().Message(),
              HasSubstr("may have carried out this nameserver.createRecord"));
  EXPECT_EQ(sandbox_->RequestsFor("nameserver.createRecord").size(), 1u);
  EXPECT_EQ(sandbox_->GetRegistrar().Snapshot()["records"].size(), 1u);
}

// A request that never reaches a registrar is repeated even for a write such as domain.create, and
// its error lacks the may-have-happened hint. Two methods making 4 attempts each against the
// not-TLS server give it 8 connections.
TEST_F(ClientRetryTest, NoConnectionAndFailedHandshakesAreRetriedForEveryMethod) {
  NotTlsServer not_tls;
  struct Case {
    const char* name;
    std::string url;
  };
  const Case cases[] = {
      {"nothing listens", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/jsonrpc/"},
      {"no TLS on the other side", not_tls.Url()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = MakeClient(c.url);
    for (const char* method : {"account.info", "domain.create"}) {
      WarningLog log;
      auto reply = client->Call(ctx_, method, {});
      ASSERT_FALSE(reply.has_value());
      EXPECT_THAT(reply.error().Message(), HasSubstr("could not execute rpc request: Post"));
      EXPECT_THAT(reply.error().Message(), HasSubstr("(gave up after 4 attempts)"));
      EXPECT_THAT(reply.error().Message(), Not(HasSubstr("may have carried out")));
      EXPECT_EQ(log.Records().size(), 3u);
    }
  }
  EXPECT_EQ(not_tls.Connections(), 8);
}

// With max_retries 0 the single failed attempt is final: no warning is logged and the error names
// no attempt count.
TEST_F(ClientRetryTest, NoRetriesWhenTurnedOff) {
  auto client = MakeClient(sandbox_->Url(), /*max_retries=*/0);
  sandbox_->SetFault("account.info", Fault::HtmlPage(503).Times(1));
  WarningLog log;
  StdoutCapture quiet;
  auto reply = client->CallNoParams(ctx_, "account.info");
  quiet.Finish();
  ASSERT_FALSE(reply.has_value());
  EXPECT_THAT(reply.error().Message(), Not(HasSubstr("attempts")));
  EXPECT_EQ(sandbox_->RequestsFor("account.info").size(), 1u);
  EXPECT_TRUE(log.Records().empty());
}

// The 503 fault lasts 150 ms; with 40 ms waits and up to 10 repeats the attempts span about 400
// ms, so a later attempt gets through after more than one request.
TEST_F(ClientRetryTest, FaultsForATimeEndWithIt) {
  sandbox_->SetFault("account.info", Fault::Status(503).For(150ms));
  ClientOptions options;
  options.cookie_jar.filename = dir_.File("cookies.json");
  options.max_retries = 10;
  options.retry_timing.first_wait = 40ms;
  options.retry_timing.max_wait = 40ms;
  auto client = NewClient(kUser, kPassword, *Url::Parse(sandbox_->Url()), nullptr, false, options);
  ASSERT_TRUE(client.has_value());
  StdoutCapture quiet;
  (void)(*client)->Call(ctx_, "account.login", {{"user", kUser}, {"pass", kPassword}});
  auto reply = (*client)->CallNoParams(ctx_, "account.info");
  quiet.Finish();
  ASSERT_TRUE(reply.has_value()) << reply.error().Message();
  EXPECT_EQ(reply->Code(), 1000);
  EXPECT_GT(sandbox_->RequestsFor("account.info").size(), 1u);
}

TEST_F(ClientRetryTest, WaitingEndsWhenTheContextEnds) {
  ClientOptions options;
  options.cookie_jar.filename = dir_.File("cookies.json");
  options.retry_timing.first_wait = 600s;  // only the context can end this wait
  options.retry_timing.max_wait = 600s;
  auto client = NewClient(kUser, kPassword, *Url::Parse(sandbox_->Url()), nullptr, false, options);
  ASSERT_TRUE(client.has_value());
  sandbox_->SetFault("account.info", Fault::Status(503));
  auto ctx = tfplugin::Context::WithCancel(ctx_);
  WarningLog log;
  std::thread stopper([&] {
    // Once the retry's warning is out, the client is waiting.
    while (log.Records().empty()) std::this_thread::sleep_for(1ms);
    // Cancelling during the 600 s wait ends the call at once with the context's error instead of
    // another attempt, so only the first request reached the sandbox.
    ctx->Cancel();
  });
  auto reply = (*client)->CallNoParams(ctx, "account.info");
  stopper.join();
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().Message(),
            "could not execute rpc request: Post \"" + sandbox_->Url() + "\": context canceled");
  EXPECT_EQ(sandbox_->RequestsFor("account.info").size(), 1u);
}

}  // namespace
}  // namespace zarvo::internal::api
