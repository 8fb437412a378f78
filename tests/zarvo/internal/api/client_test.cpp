/*
 * Exercises the JSON-RPC client end to end against an in-process sandbox server, a raw HTTP server
 * and a TLS sandbox, checking request bytes, echoed standard output, log records and error
 * messages. Each test builds clients through the ClientTest fixture. The fixture starts a sandbox
 * with the expected account, puts the cookie jar in a temporary directory and turns retries off,
 * so every call makes exactly one recorded request. Faults set on the sandbox per RPC method shape
 * the replies, and StdoutCapture collects what the client echoes until Finish returns it. The
 * constants supply credentials and a TAN whose plain form must reach the wire but never any
 * output, log or error.
 */
#include "zarvo/internal/api/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

#include "client_test_support.h"
#include "sandbox/sandbox.h"
#include "sandbox/test_certificate.h"
#include "tfplugin/log.h"

namespace zarvo::internal::api {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::RawHttpServer;
using testing::RecordingLogger;
using testing::ScriptedCookies;
using ::testing::StartsWith;
using testing::StdoutCapture;
using testing::TempDir;
using testing::WriteFile;
using tools::sandbox::Fault;
using tools::sandbox::Sandbox;
using tools::sandbox::SandboxOptions;

// kUser and kPassword become the sandbox registrar's account in StartSandbox; kPassword and kTan
// are the secrets that PasswordAndTanAppearInNoOutputLogOrError searches every produced text for.
constexpr const char* kUser = "tf-user";
constexpr const char* kPassword = "Pa55-w0rd-never-shown";
constexpr const char* kTan = "tan-90817263";

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Remembers any prior value before changing it; a null value unsets the variable rather than
  // setting it to an empty string.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Restores the remembered value or, when the variable was unset at construction, removes it
  // again, so proxy and certificate settings do not leak into other tests.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Kept as the caller's pointer, not a copy, so it must outlive the object; every use here passes
  // a string literal.
  const char* name_;
  // Empty when the variable had no value at construction.
  std::optional<std::string> old_;
};

// Builds the exact login body the client is expected to send: method before params, and pass
// before user inside params. Passing kCredentialMask gives the form that debug output and error
// messages quote instead of the real body.
std::string LoginRequestText(const std::string& shown_password) {
  return std::string(R"({"method":"account.login","params":{"pass":")") + shown_password +
         R"(","user":")" + kUser + R"("}})";
}

// Listed user first, yet LoginRequestText expects pass first, so the comparison also checks the
// order in which parameters are encoded.
Params LoginParams() { return {{"user", kUser}, {"pass", kPassword}}; }

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override { sandbox_ = StartSandbox(SandboxOptions{}); }

  // Forces the registrar account to kUser and kPassword whatever options the caller passes. On
  // failure it records a nonfatal failure with the sandbox's error and returns null, so a caller
  // that needs the sandbox must check it.
  std::unique_ptr<Sandbox> StartSandbox(SandboxOptions options) {
    options.registrar.username = kUser;
    options.registrar.password = kPassword;
    auto sandbox = Sandbox::Start(std::move(options));
    EXPECT_TRUE(sandbox.has_value()) << (sandbox ? "" : sandbox.error());
    return sandbox ? std::move(sandbox).value() : nullptr;
  }

  // A null cookies store leaves the client on the file jar in the temp directory, while a scripted
  // store replaces that jar. A URL that fails to parse or a client that cannot be built is
  // reported and yields null.
  std::shared_ptr<Client> MakeClient(const std::string& url, bool debug = false,
                                     std::shared_ptr<Logger> logger = nullptr,
                                     std::shared_ptr<SessionCookies> cookies = nullptr) {
    ClientOptions options;
    options.cookie_jar.filename = dir_.File("cookies.json");
    options.cookies = std::move(cookies);
    // One attempt per call, as each test here counts them; retries have tests of their own.
    options.max_retries = 0;
    // An empty string still parses here (SendingFailures relies on this), so for it the failure
    // comes from the call, not from this step.
    auto base = Url::Parse(url);
    EXPECT_TRUE(base.has_value());
    auto client = NewClient(kUser, kPassword, *base, std::move(logger), debug, options);
    EXPECT_TRUE(client.has_value()) << (client ? "" : client.error().Message());
    // Null after a reported failure; tests that go on to dereference it stop there.
    return client ? *client : nullptr;
  }

  // Shorthand for a non-debug client with no logger on the fixture sandbox's base URL.
  std::shared_ptr<Client> MakeClient() { return MakeClient(sandbox_->Url()); }

  // Temporary directory for cookie files and certificate files.
  TempDir dir_;
  std::unique_ptr<Sandbox> sandbox_;
  // Background context for calls that need no cancellation; the cancellation tests derive child
  // contexts from it.
  tfplugin::ContextPtr ctx_ = tfplugin::Context::Background();
};

// A full session: login sets the ZSESSION cookie that account.info then carries, logout answers
// 1500, and a later account.info gets 2002. Each reply is echoed with no separator, so one echo's
// closing brace runs straight into the next prefix.
TEST_F(ClientTest, LoginOpensASessionThatLaterCallsCarry) {
  auto client = MakeClient();
  StdoutCapture capture;
  auto login = client->Call(ctx_, "account.login", LoginParams());
  auto info = client->CallNoParams(ctx_, "account.info");
  auto logout = client->Logout(ctx_);
  auto after = client->CallNoParams(ctx_, "account.info");
  std::string echoed = capture.Finish();

  ASSERT_TRUE(login.has_value()) << login.error().Message();
  ASSERT_TRUE(info.has_value()) << info.error().Message();
  ASSERT_TRUE(logout.has_value()) << logout.error().Message();
  ASSERT_TRUE(after.has_value()) << after.error().Message();
  EXPECT_EQ(login->Code(), 1000);
  EXPECT_EQ(info->Code(), 1000);
  EXPECT_EQ(logout->Code(), 1500);
  EXPECT_EQ(after->Code(), 2002);  // the session ended with the logout

  // Four requests in call order: login, info, logout, info.
  auto requests = sandbox_->Requests();
  ASSERT_EQ(requests.size(), 4u);
  const auto& first = requests[0];
  EXPECT_EQ(first.http_method, "POST");
  EXPECT_EQ(first.path, "/jsonrpc/");
  EXPECT_EQ(first.body, LoginRequestText(kPassword));  // sent unmasked
  EXPECT_EQ(first.Header("Content-Type"), "application/json; charset=UTF-8");
  // The client adds none of these headers, and the first request carries no cookie because nothing
  // has been stored yet.
  for (const char* absent : {"Cookie", "Accept-Encoding", "Accept", "Expect"}) {
    EXPECT_FALSE(first.HasHeader(absent)) << absent;
  }
  EXPECT_EQ(requests[1].body, R"({"method":"account.info","params":{}})");
  EXPECT_THAT(requests[1].Header("Cookie"), StartsWith("ZSESSION="));
  EXPECT_EQ(requests[2].body, R"({"method":"account.logout","params":{}})");

  EXPECT_THAT(echoed, StartsWith("Response (account.login): {"));
  EXPECT_THAT(echoed, HasSubstr("}Response (account.info): {"));
  EXPECT_THAT(echoed, HasSubstr("}Response (account.logout): {"));
}

// The echo reproduces the body byte for byte, keeping its inner whitespace and a trailing newline,
// and adds no newline of its own, so two echoes abut.
TEST_F(ClientTest, EchoIsTheBodyAsReceivedWithNoLineBreakAdded) {
  sandbox_->SetFault("first.call", Fault::Body("{\"code\": 1000,\n \"x\" :\t\"y\"}"));
  sandbox_->SetFault("second.call", Fault::Body("{\"code\":1000}\n"));
  auto client = MakeClient();
  StdoutCapture capture;
  auto first = client->CallNoParams(ctx_, "first.call");
  auto second = client->CallNoParams(ctx_, "second.call");
  std::string echoed = capture.Finish();
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(echoed,
            "Response (first.call): {\"code\": 1000,\n \"x\" :\t\"y\"}"
            "Response (second.call): {\"code\":1000}\n");
}

TEST_F(ClientTest, RequestEnvelopeUsesTheFixedJsonForm) {
  auto client = MakeClient();
  Params params = {
      {"id", 4711},         {"big", std::numeric_limits<int64_t>::max()}, {"whole", 3.0},
      {"half", 0.5},        {"text", "<b>Tom & Jerry</b>\xe2\x80\xa8"},   {"bad", "\xff"},
      {"list", {"b", "a"}}, {"map", {{"z", true}, {"a", nullptr}}},
  };
  StdoutCapture capture;
  auto response = client->Call(ctx_, "x.echo", params);
  capture.Finish();
  ASSERT_TRUE(response.has_value());
  auto requests = sandbox_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body,
            R"({"method":"x.echo","params":{"bad":"\ufffd","big":9223372036854775807,)"
            R"("half":0.5,"id":4711,"list":["b","a"],"map":{"a":null,"z":true},)"
            R"("text":"\u003cb\u003eTom \u0026 Jerry\u003c/b\u003e\u2028","whole":3}})");
}

// The base URL's path is used verbatim: no slash is added to /jsonrpc, none is dropped from
// /jsonrpc/, and the double slash in /api//v1/ survives.
TEST_F(ClientTest, RequestsGoToExactlyTheBaseUrl) {
  for (const char* path : {"/jsonrpc", "/jsonrpc/", "/api//v1/"}) {
    // Cleared per path so each iteration sees only its own single request.
    sandbox_->ClearRequests();
    auto client = MakeClient(sandbox_->UrlFor(path));
    StdoutCapture capture;
    auto response = client->CallNoParams(ctx_, "account.info");
    capture.Finish();
    ASSERT_TRUE(response.has_value()) << path;
    auto requests = sandbox_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, path);
  }
}

// A body that decodes to a JSON object or to null gives a successful response whatever the HTTP
// status; a 404 or 500 status does not by itself become an error.
TEST_F(ClientTest, RepliesAreDecodedWhateverTheirHttpStatus) {
  struct Case {
    const char* name;
    Fault fault;
    double code;  // NaN: no "code" member
    size_t members;
  };
  Fault error_status = Fault::ResultCode(2400);
  error_status.http_status = 500;
  Fault json_on_404 = Fault::Body(R"({"code": 2303, "msg": "gone"})");
  json_on_404.http_status = 404;
  // null decodes to a response with no members and a NaN code; with a repeated key the later value
  // is kept and the two entries count as one member.
  const Case cases[] = {
      {"JSON body on HTTP 500", error_status, 2400, 2},
      {"JSON body on HTTP 404", json_on_404, 2303, 2},
      {"null body", Fault::Body("null"), NAN, 0},
      {"duplicate member: the later wins", Fault::Body(R"({"code": 2400, "code": 1001})"), 1001, 1},
  };
  auto client = MakeClient();
  for (const auto& c : cases) {
    // Replaces the x.call fault for each case while the same client is reused.
    sandbox_->SetFault("x.call", c.fault);
    StdoutCapture capture;
    auto response = client->CallNoParams(ctx_, "x.call");
    std::string echoed = capture.Finish();
    ASSERT_TRUE(response.has_value()) << c.name << ": " << response.error().Message();
    // NaN never compares equal, so the case without a code member is checked with isnan.
    if (std::isnan(c.code)) {
      EXPECT_TRUE(std::isnan(response->Code())) << c.name;
    } else {
      EXPECT_EQ(response->Code(), c.code) << c.name;
    }
    EXPECT_EQ(response->Members().size(), c.members) << c.name;
    EXPECT_THAT(echoed, StartsWith("Response (x.call): ")) << c.name;
  }
}

// A body that is neither a JSON object nor null fails with four comma-separated parts: the
// decoder's message, the request body with the credential masked, the base URL and the HTTP status
// line. The decoder error is also kept as the error's cause.
TEST_F(ClientTest, UndecodableBodyFailsWithDecoderErrorRequestUrlAndStatusLine) {
  struct Case {
    const char* name;
    Fault fault;
    const char* decoder_error;  // "" when only the prefix "json: " is fixed
    const char* status_line;
  };
  Fault list_on_404 = Fault::Body("[1, 2]");
  list_on_404.http_status = 404;
  const Case cases[] = {
      {"HTML error page", Fault::HtmlPage(502), "", "502 Bad Gateway"},
      {"plain text", Fault::Body("Service temporarily unavailable", "text/plain"), "", "200 OK"},
      {"JSON list", list_on_404, "json: cannot unmarshal array into a response object",
       "404 Not Found"},
      {"JSON number", Fault::Body("1000"), "json: cannot unmarshal number into a response object",
       "200 OK"},
  };
  auto client = MakeClient();
  for (const auto& c : cases) {
    sandbox_->SetFault("account.login", c.fault);
    StdoutCapture capture;
    auto response = client->Call(ctx_, "account.login", LoginParams());
    std::string echoed = capture.Finish();
    ASSERT_FALSE(response.has_value()) << c.name;
    const Error& error = response.error();
    ASSERT_NE(error.Cause(), nullptr) << c.name;
    std::string decoder = error.Cause()->Message();
    EXPECT_THAT(decoder, StartsWith("json: ")) << c.name;
    if (*c.decoder_error) EXPECT_EQ(decoder, c.decoder_error) << c.name;
    EXPECT_EQ(error.Message(), "could not unmarshal rpc response to json: " + decoder + ", " +
                                   LoginRequestText(std::string(kCredentialMask)) + ", " +
                                   sandbox_->Url() + ", " + c.status_line)
        << c.name;
    // The body was echoed before decoding failed.
    EXPECT_THAT(echoed, StartsWith("Response (account.login): ")) << c.name;
    EXPECT_EQ(echoed.size(), std::string("Response (account.login): ").size() +
                                 (c.fault.body ? c.fault.body->size() : 0))
        << c.name;
  }
}

// CallNoResponseBody succeeds on an HTML error page, non-JSON text, a 300 KiB body and an error
// result code, and echoes nothing. Each call saves cookies twice, matching the save before sending
// and the save after the reply that CookieStoreFailures separates.
TEST_F(ClientTest, CallNoResponseBodyNeitherReadsNorEchoesTheBody) {
  auto cookies = std::make_shared<ScriptedCookies>();
  auto client = MakeClient(sandbox_->Url(), false, nullptr, cookies);
  const Fault faults[] = {Fault::HtmlPage(500), Fault::Body("not json at all"),
                          Fault::Body(std::string(300 * 1024, 'x'), "text/plain"),
                          Fault::ResultCode(2400)};
  int calls = 0;
  for (const auto& fault : faults) {
    sandbox_->SetFault("nameserver.updateRecord", fault);
    StdoutCapture capture;
    auto result = client->CallNoResponseBody(ctx_, "nameserver.updateRecord", {{"id", "42"}});
    std::string echoed = capture.Finish();
    ++calls;
    EXPECT_TRUE(result.has_value()) << result.error().Message();
    EXPECT_EQ(echoed, "");
    // Two saves per call, so after call n the count is 2n, for example 8 after the fourth.
    EXPECT_EQ(cookies->Saves(), 2 * calls);
  }
  // All four calls reached the server even though none of their bodies was read.
  EXPECT_EQ(sandbox_->RequestsFor("nameserver.updateRecord").size(), 4u);
  // The connection survives a dropped body: the next call still works.
  StdoutCapture capture;
  auto info = client->CallNoParams(ctx_, "account.info");
  capture.Finish();
  EXPECT_TRUE(info.has_value());
}

// The head promises 100 body bytes but only 8 follow. Call fails while reading, with the read
// error as cause and nothing echoed, since echoing waits for a complete body; CallNoResponseBody
// accepts the same reply.
TEST_F(ClientTest, BodyCutShortAfterTheHead) {
  const std::string reply =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n"
      "{\"code\":";
  {
    // Answers with exactly these bytes; each block starts its own server.
    RawHttpServer server(reply);
    auto client = MakeClient(server.Url());
    StdoutCapture capture;
    auto response = client->CallNoParams(ctx_, "account.info");
    std::string echoed = capture.Finish();
    ASSERT_FALSE(response.has_value());
    EXPECT_THAT(response.error().Message(), StartsWith("could not read rpc response: "));
    EXPECT_NE(response.error().Cause(), nullptr);
    EXPECT_EQ(echoed, "");
  }
  {
    // Without a body to read, the head is all that counts.
    RawHttpServer server(reply);
    auto client = MakeClient(server.Url());
    auto result = client->CallNoResponseBody(ctx_, "nameserver.deleteRecord", {{"id", "1"}});
    EXPECT_TRUE(result.has_value()) << result.error().Message();
  }
}

// With debug on, the request is echoed and logged before the response, with the password masked.
// The logger gets the construction message at verbosity 15 and each echo at verbosity 5.
TEST_F(ClientTest, DebugEchoesAndLogsTheRequestWithCredentialsMasked) {
  auto logger = std::make_shared<RecordingLogger>(5);
  sandbox_->SetFault("account.login", Fault::Body(R"({"code":1000})"));
  auto client = MakeClient(sandbox_->Url(), true, logger);
  StdoutCapture capture;
  auto login = client->Call(ctx_, "account.login", LoginParams());
  std::string echoed = capture.Finish();
  ASSERT_TRUE(login.has_value());

  // The masked login body, which is what debug output shows in place of the real one.
  std::string shown = LoginRequestText(std::string(kCredentialMask));
  // Request and response echoes are joined with no separator between them.
  EXPECT_EQ(echoed,
            "Request (account.login): " + shown + "Response (account.login): {\"code\":1000}");
  using Record = std::pair<int, std::string>;
  EXPECT_THAT(logger->Records(),
              ::testing::ElementsAre(Record{15, "initializing new http client"},
                                     Record{5, "Request (account.login): " + shown},
                                     Record{5, "Response (account.login): {\"code\":1000}"}));
  // What went over the wire is the real password.
  EXPECT_EQ(sandbox_->Requests().at(0).body, LoginRequestText(kPassword));
}

// Without debug, stdout still receives the response echo but no request echo, and the logger gets
// only the construction message, at verbosity 10 here against 15 with debug.
TEST_F(ClientTest, WithoutDebugOnlyTheConstructionIsLogged) {
  auto logger = std::make_shared<RecordingLogger>(0);
  auto client = MakeClient(sandbox_->Url(), false, logger);
  StdoutCapture capture;
  auto info = client->CallNoParams(ctx_, "account.info");
  std::string echoed = capture.Finish();
  ASSERT_TRUE(info.has_value());
  EXPECT_THAT(echoed, StartsWith("Response (account.info): "));
  EXPECT_THAT(echoed, Not(HasSubstr("Request (")));
  using Record = std::pair<int, std::string>;
  EXPECT_THAT(logger->Records(),
              ::testing::ElementsAre(Record{10, "initializing new http client"}));
}

// In both modes it runs successful calls, calls against HTML and text faults, a CallNoResponseBody
// and an endless 307 redirect. It then searches every error, the echo, the plugin log and the
// logger records for the plain password and TAN.
TEST_F(ClientTest, PasswordAndTanAppearInNoOutputLogOrError) {
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug on" : "debug off");
    sandbox_->ClearFaults();
    sandbox_->ClearRequests();
    std::vector<std::string> log_records;
    // Routes the plugin's global log into log_records until it is reset to null after the calls.
    tfplugin::log::SetSinkForTesting(
        [&](std::string_view record) { log_records.emplace_back(record); });
    auto logger = std::make_shared<RecordingLogger>();
    auto client = MakeClient(sandbox_->Url(), debug, logger);
    std::vector<std::string> errors;
    // Keeps the messages of failed results and ignores successes.
    auto note = [&](const auto& result) {
      if (!result.has_value()) errors.push_back(result.error().Message());
    };

    StdoutCapture capture;
    note(client->Call(ctx_, "account.login", LoginParams()));
    note(client->Call(ctx_, "account.unlock", {{"tan", kTan}}));
    sandbox_->SetFault("account.login", Fault::HtmlPage(503));
    sandbox_->SetFault("account.unlock", Fault::Body("<p>maintenance</p>"));
    note(client->Call(ctx_, "account.login", LoginParams()));
    note(client->Call(ctx_, "account.unlock", {{"tan", kTan}}));
    // The body-less call succeeds despite the fault, which is why only three errors are expected.
    note(client->CallNoResponseBody(ctx_, "account.unlock", {{"tan", kTan}}));
    sandbox_->SetFault("account.login", Fault::RedirectTo(307, "/jsonrpc/"));
    note(client->Call(ctx_, "account.login", LoginParams()));
    std::string echoed = capture.Finish();
    tfplugin::log::SetSinkForTesting(nullptr);

    EXPECT_EQ(errors.size(), 3u);  // two undecodable replies and the redirect loop
    std::vector<std::string> texts = errors;
    texts.push_back(echoed);
    texts.insert(texts.end(), log_records.begin(), log_records.end());
    for (const auto& [verbosity, message] : logger->Records()) texts.push_back(message);
    for (const auto& text : texts) {
      EXPECT_THAT(text, Not(HasSubstr(kPassword)));
      EXPECT_THAT(text, Not(HasSubstr(kTan)));
    }
    // The masked form did reach the texts that quote the request.
    EXPECT_THAT(errors.at(0), HasSubstr(std::string("\"pass\":\"") + std::string(kCredentialMask)));
    EXPECT_THAT(errors.at(1), HasSubstr(std::string("\"tan\":\"") + std::string(kCredentialMask)));
    // And the requests themselves carried the real values.
    EXPECT_THAT(sandbox_->RequestsFor("account.unlock").at(0).body, HasSubstr(kTan));
  }
}

// A jar path that is a directory makes construction fail with a wrapped cause. After that, a store
// whose first save fails stops the call before any request is sent. A store whose second save
// fails lets the request go and the reply be echoed, then fails the call. Either way the message
// wraps the store's error and Is matches it.
TEST_F(ClientTest, CookieStoreFailures) {
  {
    ClientOptions options;
    options.cookie_jar.filename = dir_.Path();  // a directory cannot be loaded as a file
    auto client =
        NewClient(kUser, kPassword, *Url::Parse(sandbox_->Url()), nullptr, false, options);
    ASSERT_FALSE(client.has_value());
    EXPECT_THAT(client.error().Message(), StartsWith("could not create http client cookie jar: "));
    ASSERT_NE(client.error().Cause(), nullptr);
  }
  struct Case {
    int failing_save;
    size_t requests_sent;
    bool echoed;
  };
  // failing_save picks which save fails; the other fields give the request count and echo expected
  // for that save.
  for (const Case& c : {Case{1, 0, false}, Case{2, 1, true}}) {
    sandbox_->ClearRequests();
    auto cookies = std::make_shared<ScriptedCookies>();
    // Save number c.failing_save reports this error; other saves succeed.
    cookies->FailSave(c.failing_save, "cannot lock cookie file: disk on fire");
    auto client = MakeClient(sandbox_->Url(), false, nullptr, cookies);
    StdoutCapture capture;
    auto response = client->CallNoParams(ctx_, "account.info");
    std::string echoed = capture.Finish();
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().Message(),
              "could not save cookies: cannot lock cookie file: disk on fire");
    EXPECT_TRUE(response.error().Is("cannot lock cookie file: disk on fire"));
    EXPECT_EQ(sandbox_->Requests().size(), c.requests_sent);
    EXPECT_EQ(!echoed.empty(), c.echoed);
  }
}

// A NaN parameter fails at encoding, before the debug echo. A null context fails when the request
// is built, after the echo and the first cookie save. Neither sends anything.
TEST_F(ClientTest, ErrorsBeforeAnythingIsSent) {
  auto cookies = std::make_shared<ScriptedCookies>();
  auto client = MakeClient(sandbox_->Url(), true, nullptr, cookies);
  StdoutCapture capture;
  auto unencodable = client->Call(ctx_, "x.call", {{"ratio", std::nan("")}});
  auto no_context = client->CallNoParams(nullptr, "x.call");
  std::string echoed = capture.Finish();

  ASSERT_FALSE(unencodable.has_value());
  EXPECT_EQ(unencodable.error().Message(),
            "could not marshal rpc request parameters to json: json: unsupported value: NaN");
  EXPECT_TRUE(unencodable.error().Is("json: unsupported value: NaN"));
  ASSERT_FALSE(no_context.has_value());
  EXPECT_EQ(no_context.error().Message(), "could not create rpc request: net/http: nil Context");
  EXPECT_TRUE(sandbox_->Requests().empty());
  // Only the second call got as far as the debug echo and the first save.
  EXPECT_EQ(echoed, R"(Request (x.call): {"method":"x.call","params":{}})");
  EXPECT_EQ(cookies->Saves(), 1);
}

// Binding port 0 on loopback makes the kernel pick a free port, getsockname reads it back, and
// closing the socket leaves no listener there, so connecting to it is expected to fail.
int UnusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Each URL fails at execution with the URL quoted in the message and a cause attached, and nothing
// is echoed. For the closed port only the part up to the quoted URL is compared.
TEST_F(ClientTest, SendingFailures) {
  std::string closed = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/jsonrpc/";
  const std::pair<std::string, std::string> cases[] = {
      // An empty endpoint passes the URL parser and fails here, for want of a scheme.
      {"", R"(could not execute rpc request: Post "": unsupported protocol scheme "")"},
      {"ftp://127.0.0.1/jsonrpc/",
       R"(could not execute rpc request: Post "ftp://127.0.0.1/jsonrpc/": )"
       R"(unsupported protocol scheme "ftp")"},
      {closed, "could not execute rpc request: Post \"" + closed + "\": "},
  };
  for (const auto& [url, message] : cases) {
    auto client = MakeClient(url);
    StdoutCapture capture;
    auto response = client->CallNoParams(ctx_, "account.info");
    std::string echoed = capture.Finish();
    ASSERT_FALSE(response.has_value()) << url;
    EXPECT_THAT(response.error().Message(), StartsWith(message));
    EXPECT_NE(response.error().Cause(), nullptr);
    EXPECT_EQ(echoed, "");
  }
}

// A 60-second delay is cut short three ways: a cancel from another thread after 200 ms, a 200 ms
// deadline, and a context cancelled before the call.
TEST_F(ClientTest, EndingTheContextAbortsARequestInFlight) {
  // The delay is far longer than the test waits: only an aborted request returns early,
  // and a request that is not aborted returns a reply, which fails the test.
  sandbox_->SetFault("slow.call", Fault::Delay(std::chrono::seconds(60)));
  auto client = MakeClient();
  {
    auto ctx = tfplugin::Context::WithCancel(ctx_);
    // The context is captured by copy. The thread is joined before the asserts because an
    // assertion that returns early would otherwise destroy a joinable std::thread, which
    // terminates the program.
    std::thread canceller([ctx] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ctx->Cancel();
    });
    auto response = client->CallNoParams(ctx, "slow.call");
    canceller.join();
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().Message(),
              "could not execute rpc request: Post \"" + sandbox_->Url() + "\": context canceled");
  }
  {
    // The deadline bounds CallNoResponseBody as well, and its message says deadline exceeded
    // rather than canceled.
    auto ctx = tfplugin::Context::WithTimeout(ctx_, std::chrono::milliseconds(200));
    auto response = client->CallNoResponseBody(ctx, "slow.call", {});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().Message(), "could not execute rpc request: Post \"" +
                                              sandbox_->Url() + "\": context deadline exceeded");
  }
  {
    auto ctx = tfplugin::Context::WithCancel(ctx_);
    ctx->Cancel();
    // Recorded before the call so that only requests added by this call are counted.
    size_t before = sandbox_->Requests().size();
    auto response = client->CallNoParams(ctx, "account.info");
    ASSERT_FALSE(response.has_value());
    EXPECT_THAT(response.error().Message(), HasSubstr("context canceled"));
    EXPECT_EQ(sandbox_->Requests().size(), before);  // an ended context sends nothing
  }
}

// After login, each status redirects account.info once to /moved. 301, 302 and 303 turn the POST
// into a body-less GET without Content-Type, which gets 2001; 307 and 308 resend the same body and
// header and get 1000. The session cookie goes with every hop.
TEST_F(ClientTest, RedirectsChangeTheMethodAsGoClientsDo) {
  struct Case {
    int status;
    const char* method_after;
    double code;  // a GET is answered with 2001 by the sandbox
  };
  const Case cases[] = {
      {301, "GET", 2001},  {302, "GET", 2001},  {303, "GET", 2001},
      {307, "POST", 1000}, {308, "POST", 1000},
  };
  auto client = MakeClient();
  StdoutCapture capture;
  auto login = client->Call(ctx_, "account.login", LoginParams());
  capture.Finish();
  ASSERT_TRUE(login.has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    sandbox_->ClearRequests();
    sandbox_->SetFault("account.info", Fault::RedirectTo(c.status, "/moved", 1));
    StdoutCapture inner;
    auto info = client->CallNoParams(ctx_, "account.info");
    inner.Finish();
    ASSERT_TRUE(info.has_value()) << info.error().Message();
    EXPECT_EQ(info->Code(), c.code);
    auto requests = sandbox_->Requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& hop = requests[1];
    EXPECT_EQ(hop.path, "/moved");
    EXPECT_EQ(hop.http_method, c.method_after);
    EXPECT_THAT(hop.Header("Cookie"), StartsWith("ZSESSION="));
    if (std::string(c.method_after) == "GET") {
      EXPECT_EQ(hop.body, "");
      EXPECT_FALSE(hop.HasHeader("Content-Type"));
    } else {
      EXPECT_EQ(hop.body, requests[0].body);
      EXPECT_EQ(hop.Header("Content-Type"), "application/json; charset=UTF-8");
    }
  }
}

// A cookie set by a redirect reply is sent on the very next hop and on later calls, both with the
// file jar and with a scripted store.
TEST_F(ClientTest, CookieStoreIsConsultedOnEveryHop) {
  Fault redirect = Fault::RedirectTo(307, "/moved", 1);
  redirect.set_cookies = {"hop=1; Path=/"};
  sandbox_->SetFault("account.login", redirect);
  // One scripted store across iterations, but only the second iteration uses it, so its records
  // hold just that run.
  auto scripted = std::make_shared<ScriptedCookies>();
  for (bool real_store : {true, false}) {
    SCOPED_TRACE(real_store ? "cookie jar" : "scripted store");
    sandbox_->ClearRequests();
    sandbox_->SetFault("account.login", redirect);
    auto client = MakeClient(sandbox_->Url(), false, nullptr,
                             real_store ? nullptr : std::shared_ptr<SessionCookies>(scripted));
    StdoutCapture capture;
    auto login = client->Call(ctx_, "account.login", LoginParams());
    auto info = client->CallNoParams(ctx_, "account.info");
    capture.Finish();
    ASSERT_TRUE(login.has_value() && info.has_value());
    EXPECT_EQ(login->Code(), 1000);
    EXPECT_EQ(info->Code(), 1000);
    auto requests = sandbox_->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0].HasHeader("Cookie"));
    EXPECT_EQ(requests[1].path, "/moved");
    EXPECT_EQ(requests[1].Header("Cookie"), "hop=1");  // set by the redirect itself
    EXPECT_THAT(requests[2].Header("Cookie"), HasSubstr("hop=1"));
    EXPECT_THAT(requests[2].Header("Cookie"), HasSubstr("ZSESSION="));
  }
  // The store is asked for headers once per request URL: login, its hop to /moved, then
  // account.info. Set-Cookie values are handed over with the URL of the reply that set them: the
  // hop cookie with the base URL, the session cookie with /moved where the login ended.
  EXPECT_EQ(
      scripted->HeaderUrls(),
      (std::vector<std::string>{sandbox_->Url(), sandbox_->UrlFor("/moved"), sandbox_->Url()}));
  auto stored = scripted->SetCookieCalls();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].first, sandbox_->Url());
  EXPECT_EQ(stored[0].second, std::vector<std::string>{"hop=1; Path=/"});
  EXPECT_EQ(stored[1].first, sandbox_->UrlFor("/moved"));
  EXPECT_THAT(stored[1].second.at(0), StartsWith("ZSESSION="));
}

// Nine redirects and then a reply succeed with ten requests. An endless loop fails once the tenth
// request has been redirected, so an eleventh is never sent.
TEST_F(ClientTest, TheTenthRedirectEndsTheCall) {
  auto client = MakeClient();
  sandbox_->SetFault("x.call", Fault::RedirectTo(307, "/jsonrpc/", 9));
  StdoutCapture capture;
  auto nine = client->CallNoParams(ctx_, "x.call");
  capture.Finish();
  ASSERT_TRUE(nine.has_value()) << nine.error().Message();
  EXPECT_EQ(sandbox_->Requests().size(), 10u);

  sandbox_->ClearRequests();
  sandbox_->SetFault("x.call", Fault::RedirectTo(307, "/jsonrpc/"));
  auto endless = client->CallNoParams(ctx_, "x.call");
  ASSERT_FALSE(endless.has_value());
  EXPECT_EQ(endless.error().Message(), "could not execute rpc request: Post \"" + sandbox_->Url() +
                                           "\": stopped after 10 redirects");
  EXPECT_EQ(sandbox_->Requests().size(), 10u);
}

// Proxy variables in both cases and ALL_PROXY point at a local address, yet the sandbox records
// the request, so the client went straight to it.
TEST_F(ClientTest, ProxySettingsOfTheEnvironmentAreIgnored) {
  ScopedEnv http_proxy("http_proxy", "http://127.0.0.1:9");
  ScopedEnv upper("HTTP_PROXY", "http://127.0.0.1:9");
  ScopedEnv all_proxy("ALL_PROXY", "http://127.0.0.1:9");
  auto client = MakeClient();
  StdoutCapture capture;
  auto info = client->CallNoParams(ctx_, "account.info");
  capture.Finish();
  ASSERT_TRUE(info.has_value()) << info.error().Message();
  EXPECT_EQ(sandbox_->Requests().size(), 1u);
}

// A TLS sandbox serves a certificate signed by a generated test CA. With SSL_CERT_FILE and
// SSL_CERT_DIR unset, login fails on the certificate before any request reaches the server. Naming
// the CA file in SSL_CERT_FILE makes login and a follow-up call succeed.
TEST_F(ClientTest, ServerCertificateMustChainToATrustedRoot) {
  auto certificate = tools::sandbox::GenerateTestCertificate();
  ASSERT_TRUE(certificate.has_value()) << certificate.error();
  WriteFile(dir_.File("ca.pem"), certificate->ca_pem);
  WriteFile(dir_.File("cert.pem"), certificate->cert_pem);
  WriteFile(dir_.File("key.pem"), certificate->key_pem);
  SandboxOptions options;
  options.cert_file = dir_.File("cert.pem");
  options.key_file = dir_.File("key.pem");
  auto tls = StartSandbox(options);
  ASSERT_NE(tls, nullptr);
  ASSERT_THAT(tls->Url(), StartsWith("https://"));
  // These NewClient calls take no options; ZARVO_COOKIE_FILE is pointed into the temp directory
  // for them.
  ScopedEnv cookie_file("ZARVO_COOKIE_FILE", dir_.File("default-cookies.json").c_str());
  auto base = *Url::Parse(tls->Url());
  {
    ScopedEnv no_file("SSL_CERT_FILE", nullptr);
    ScopedEnv no_dir("SSL_CERT_DIR", nullptr);
    auto client = NewClient(kUser, kPassword, base, nullptr, false);
    ASSERT_TRUE(client.has_value()) << client.error().Message();
    auto login = (*client)->Call(ctx_, "account.login", LoginParams());
    ASSERT_FALSE(login.has_value());
    EXPECT_THAT(login.error().Message(),
                StartsWith("could not execute rpc request: Post \"" + tls->Url() + "\": "));
    EXPECT_THAT(login.error().Message(), HasSubstr("certificate"));
    EXPECT_TRUE(tls->Requests().empty());
  }
  {
    ScopedEnv named_root("SSL_CERT_FILE", dir_.File("ca.pem").c_str());
    auto client = NewClient(kUser, kPassword, base, nullptr, false);
    ASSERT_TRUE(client.has_value()) << client.error().Message();
    StdoutCapture capture;
    auto login = (*client)->Call(ctx_, "account.login", LoginParams());
    auto info = (*client)->CallNoParams(ctx_, "account.info");
    capture.Finish();
    ASSERT_TRUE(login.has_value()) << login.error().Message();
    ASSERT_TRUE(info.has_value()) << info.error().Message();
    EXPECT_EQ(info->Code(), 1000);  // the Secure session cookie went back over TLS
  }
}

// Ten threads make twenty calls each on one client. All 200 must succeed, and stdout must be
// exactly 200 copies of one echo, so each echo is written whole.
TEST_F(ClientTest, ConcurrentCallsOnOneClient) {
  sandbox_->SetFault("x.concurrent", Fault::Body(R"({"code":1000,"resData":{"n":1}})"));
  auto client = MakeClient();
  constexpr int kThreads = 10, kCallsPerThread = 20;
  std::atomic<int> succeeded{0};
  StdoutCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Captures by reference; every thread is joined before client, succeeded and capture go out of
    // scope.
    threads.emplace_back([&] {
      for (int i = 0; i < kCallsPerThread; ++i) {
        auto r = client->CallNoParams(ctx_, "x.concurrent");
        if (r.has_value() && r->Code() == 1000) ++succeeded;
      }
    });
  }
  for (auto& t : threads) t.join();
  std::string echoed = capture.Finish();
  EXPECT_EQ(succeeded.load(), kThreads * kCallsPerThread);
  // Echoes never interleave: the output is the one echo, repeated.
  std::string one = R"(Response (x.concurrent): {"code":1000,"resData":{"n":1}})";
  std::string expected;
  for (int i = 0; i < kThreads * kCallsPerThread; ++i) expected += one;
  EXPECT_EQ(echoed, expected);
}

}  // namespace
}  // namespace zarvo::internal::api
