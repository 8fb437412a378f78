// The shared zone listings as a provider process uses them: real calls against the
// sandbox registrar, with its delays forcing the interleavings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "client_test_support.h"
#include "sandbox/sandbox.h"
#include "zarvo/internal/api/client.h"

namespace zarvo::internal::api {
namespace {

using namespace std::chrono_literals;
using testing::StdoutCapture;
using testing::TempDir;
using tools::sandbox::Fault;
using tools::sandbox::Sandbox;
using tools::sandbox::SandboxOptions;

bool Succeeded(const Response& r) { return r.Code() == 1000; }

class ZoneListingClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto sandbox = Sandbox::Start(SandboxOptions{});
    ASSERT_TRUE(sandbox.has_value()) << sandbox.error();
    sandbox_ = std::move(sandbox).value();
    ClientOptions options;
    options.cookie_jar.filename = dir_.File("cookies.json");
    options.max_retries = 0;  // a failed listing here is one request
    auto client = NewClient("sandbox-user", "sandbox-password", *Url::Parse(sandbox_->Url()),
                            nullptr, false, options);
    ASSERT_TRUE(client.has_value()) << client.error().Message();
    client_ = *client;
    StdoutCapture quiet;
    ASSERT_EQ(Call("account.login", {{"user", "sandbox-user"}, {"pass", "sandbox-password"}}),
              1000);
    for (const char* domain : {"a.example", "b.example"}) {
      ASSERT_EQ(CreateRecord(domain, "192.0.2.1"), 1000);
    }
    sandbox_->ClearRequests();
  }

  double Call(const char* method, const Params& params) {
    auto reply = client_->Call(ctx_, method, params);
    return reply ? reply->Code() : -1;
  }
  double CreateRecord(const std::string& domain, const std::string& content) {
    return Call("nameserver.createRecord",
                {{"domain", domain}, {"type", "A"}, {"content", content}});
  }
  Result<std::shared_ptr<const Response>> List(const std::string& domain) {
    return client_->ListZone(ctx_, domain, Succeeded);
  }
  size_t Listings() const { return sandbox_->RequestsFor("nameserver.info").size(); }
  void WaitForListings(size_t n) const {
    while (Listings() < n) std::this_thread::sleep_for(1ms);
  }

  TempDir dir_;
  std::unique_ptr<Sandbox> sandbox_;
  std::shared_ptr<Client> client_;
  tfplugin::ContextPtr ctx_ = tfplugin::Context::Background();
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(ZoneListingClientTest, TenConcurrentReadsSendOneRequestEchoedOnce) {
  sandbox_->SetFault("nameserver.info", Fault::Delay(300ms));
  StdoutCapture capture;
  std::atomic<int> succeeded{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 10; ++i) {
    readers.emplace_back([&] {
      auto listing = List("a.example");
      if (listing && (*listing)->Code() == 1000) ++succeeded;
    });
  }
  for (auto& t : readers) t.join();
  std::string echoed = capture.Finish();
  EXPECT_EQ(succeeded.load(), 10);
  EXPECT_EQ(Listings(), 1u);
  EXPECT_EQ(Count(echoed, "Response (nameserver.info)"), 1u);
}

TEST_F(ZoneListingClientTest, ReadAfterCompletedWriteListsAgainAndSeesIt) {
  StdoutCapture quiet;  // finished before the checks, which gtest prints on stdout
  // A listing on its way when the write completes may not serve a read that began after.
  Fault slow = Fault::Delay(400ms);
  slow.times = 1;
  sandbox_->SetFault("nameserver.info", slow);
  std::thread early([&] { (void)List("a.example"); });
  WaitForListings(1);
  ASSERT_EQ(CreateRecord("a.example", "192.0.2.77"), 1000);
  auto late = List("a.example");
  early.join();
  quiet.Finish();
  ASSERT_TRUE(late.has_value()) << late.error().Message();
  EXPECT_THAT((*late)->Members().dump(), ::testing::HasSubstr("192.0.2.77"));
  auto requests = sandbox_->Requests();
  ASSERT_EQ(requests.size(), 3u);  // the early listing, the create, the late listing
  EXPECT_EQ(requests[1].rpc_method, "nameserver.createRecord");
  EXPECT_EQ(requests[2].rpc_method, "nameserver.info");
}

TEST_F(ZoneListingClientTest, FailedOrMalformedListingsAreNotReused) {
  struct Case {
    const char* name;
    Fault fault;
    bool call_fails;
  };
  const Case cases[] = {
      {"refused", Fault::ResultCode(2400), false},
      {"html page", Fault::HtmlPage(502), true},
      {"truncated", Fault::Body(R"({"code":1000,"resData":{"record":[)"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StdoutCapture quiet;
    // A write first, so that no listing of an earlier case is left to serve this one.
    ASSERT_EQ(CreateRecord("b.example", "192.0.2.9"), 1000);
    sandbox_->ClearRequests();
    Fault once = c.fault;
    once.times = 1;
    sandbox_->SetFault("nameserver.info", once);
    auto failed = List("b.example");
    auto next = List("b.example");
    quiet.Finish();
    EXPECT_EQ(failed.has_value(), !c.call_fails);
    if (failed) EXPECT_EQ((*failed)->Code(), 2400);
    ASSERT_TRUE(next.has_value()) << next.error().Message();
    EXPECT_EQ((*next)->Code(), 1000);
    EXPECT_EQ(Listings(), 2u);
  }
}

TEST_F(ZoneListingClientTest, ConcurrentReadsOfTwoDomainsDoNotBlockEachOther) {
  StdoutCapture quiet;
  Fault slow = Fault::Delay(2s);
  slow.times = 1;
  sandbox_->SetFault("nameserver.info", slow);
  std::atomic<bool> slow_done{false};
  std::thread held([&] {
    (void)List("a.example");
    slow_done = true;
  });
  WaitForListings(1);
  auto other = List("b.example");
  bool waited = slow_done.load();
  held.join();
  quiet.Finish();
  EXPECT_FALSE(waited) << "the second domain waited for the first";
  ASSERT_TRUE(other.has_value()) << other.error().Message();
  EXPECT_EQ((*other)->Code(), 1000);
}

}  // namespace
}  // namespace zarvo::internal::api
