/*
 * Runs the Sandbox as an HTTP server on a loopback port and talks to it with an httplib client,
 * posting JSON-RPC envelopes of method and params to /jsonrpc/. The tests check that the session
 * travels as the ZSESSION cookie and that RequestsFor records each request with its headers and
 * params. They also check that faults set per method or for "*" shape the replies, and that Stop
 * answers a delayed request at once.
 */
#include "sandbox/sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

namespace tools::sandbox {
namespace {

using nlohmann::json;

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SandboxOptions options;
    options.registrar = RegistrarOptions{"u", "p", ""};
    auto started = Sandbox::Start(options);
    ASSERT_TRUE(started.has_value()) << started.error();
    // Start yields either the sandbox or an error text; the port is only known once the sandbox
    // has started, so the client is made afterwards.
    sandbox_ = std::move(started).value();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", sandbox_->Port());
  }

  httplib::Result Post(const std::string& method, const json& params = json::object(),
                       const httplib::Headers& headers = {}) {
    json envelope = {{"method", method}, {"params", params}};
    return client_->Post("/jsonrpc/", headers, envelope.dump(), "application/json");
  }

  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(SandboxTest, LoginSetsTheSessionCookieThatOtherMethodsNeed) {
  auto login = Post("account.login", {{"user", "u"}, {"pass", "p"}});
  ASSERT_TRUE(login);
  EXPECT_EQ(json::parse(login->body)["code"], 1000);
  std::string cookie = login->get_header_value("Set-Cookie");
  ASSERT_THAT(cookie, ::testing::StartsWith("ZSESSION="));
  std::string pair = cookie.substr(0, cookie.find(';'));

  auto without = Post("account.info");
  // The session cookie is sent after another cookie, so the sandbox must find ZSESSION among
  // several.
  auto with = Post("account.info", json::object(), {{"Cookie", "other=1; " + pair}});
  ASSERT_TRUE(without && with);
  EXPECT_EQ(json::parse(without->body)["code"], 2002);
  EXPECT_EQ(json::parse(with->body)["code"], 1000);

  auto recorded = sandbox_->RequestsFor("account.info");
  ASSERT_EQ(recorded.size(), 2u);
  // Recorded headers are looked up without regard to case: the same header is asked for as cookie
  // and as Cookie.
  EXPECT_FALSE(recorded[0].HasHeader("cookie"));
  EXPECT_EQ(recorded[1].Header("Cookie"), "other=1; " + pair);
  EXPECT_EQ(recorded[1].params, json::object());
}

TEST_F(SandboxTest, FaultsApplyPerMethodForAsManyRequestsAsAsked) {
  // The method's own fault wins over the catch-all "*" while it lasts; with times 2, the first two
  // account.info calls get the 502 page and the third falls back to code 2400.
  sandbox_->SetFault("*", Fault::ResultCode(2400));
  Fault twice = Fault::HtmlPage(502);
  twice.times = 2;
  sandbox_->SetFault("account.info", twice);

  for (int i = 0; i < 2; ++i) {
    auto page = Post("account.info");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 502);
    EXPECT_THAT(page->body, ::testing::StartsWith("<html>"));
  }
  // Used up: the catch-all fault answers now.
  auto after = Post("account.info");
  ASSERT_TRUE(after);
  EXPECT_EQ(json::parse(after->body)["code"], 2400);

  sandbox_->ClearFaults();
  Fault redirect = Fault::RedirectTo(308, "/elsewhere");
  redirect.set_cookies = {"a=1", "b=2"};
  sandbox_->SetFault("x.moved", redirect);
  auto moved = Post("x.moved");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 308);
  EXPECT_EQ(moved->get_header_value("Location"), "/elsewhere");
  // Each entry of set_cookies becomes its own Set-Cookie header.
  EXPECT_EQ(moved->get_header_value_count("Set-Cookie"), 2u);
}

TEST_F(SandboxTest, StopCutsADelayShort) {
  sandbox_->SetFault("slow.call", Fault::Delay(std::chrono::minutes(10)));
  std::optional<int> status;
  std::thread caller([&] {
    auto reply = Post("slow.call");
    if (reply) status = reply->status;
  });
  // Waits until the request is recorded, so that Stop lands while the sandbox is inside the
  // ten-minute delay.
  while (sandbox_->RequestsFor("slow.call").empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  sandbox_->Stop();
  caller.join();
  EXPECT_EQ(status, 503);  // answered by the stopping sandbox, not after ten minutes
}

}  // namespace
}  // namespace tools::sandbox
