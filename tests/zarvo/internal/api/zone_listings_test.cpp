#include "zarvo/internal/api/zone_listings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace zarvo::internal::api {
namespace {

using namespace std::chrono_literals;
using Listing = ZoneListings::Listing;

// A registrar stand-in for the listings: each fetch is numbered, may be held until the
// test opens the gate, and answers a reply that names its number.
class FakeRegistrar {
 public:
  explicit FakeRegistrar(bool gated = false) : open_(!gated) {}

  ZoneListings::Request Request(std::function<bool(const Response&)> reusable = nullptr) {
    ZoneListings::Request r;
    r.fetch = [this] { return Fetch(); };
    r.reusable = reusable ? reusable : [](const Response& reply) { return reply.Code() == 1000; };
    r.cancelled = [](const std::string& reason) { return Error("waiting ended: " + reason); };
    return r;
  }

  Listing Fetch() {
    std::unique_lock<std::mutex> lock(mu_);
    int n = ++fetches_;
    started_cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
    if (fail_next_) {
      fail_next_ = false;
      return Fail(Error("could not execute rpc request: refused"));
    }
    return std::make_shared<const Response>(nlohmann::json{{"code", code_}, {"n", n}});
  }

  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void WaitForFetches(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    started_cv_.wait(lock, [&] { return fetches_ >= n; });
  }
  int Fetches() {
    std::lock_guard<std::mutex> lock(mu_);
    return fetches_;
  }
  void FailNext() {
    std::lock_guard<std::mutex> lock(mu_);
    fail_next_ = true;
  }
  void AnswerCode(int code) {
    std::lock_guard<std::mutex> lock(mu_);
    code_ = code;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_, started_cv_;
  bool open_;
  bool fail_next_ = false;
  int code_ = 1000;
  int fetches_ = 0;
};

int Number(const Listing& l) { return l.has_value() ? l.value()->Members().value("n", -1) : -1; }

ZoneListings::Options Shared(std::chrono::milliseconds max_age = 10s) {
  ZoneListings::Options o;
  o.max_age = max_age;
  return o;
}

ZoneChange WriteTo(const std::string& domain) {
  return {ZoneChange::Scope::OneZone, ZoneKey(domain)};
}

const tfplugin::ContextPtr kBackground = tfplugin::Context::Background();

TEST(ZoneListingsTest, ConcurrentReadsOfOneDomainShareOneRequest) {
  ZoneListings listings(Shared());
  FakeRegistrar registrar(/*gated=*/true);
  auto request = registrar.Request();
  std::vector<Listing> got(10, Fail(Error("not run")));
  std::vector<std::thread> readers;
  for (int i = 0; i < 10; ++i) {
    readers.emplace_back([&, i] { got[i] = listings.Get(kBackground, "example.com", request); });
  }
  registrar.WaitForFetches(1);
  std::this_thread::sleep_for(50ms);  // let the other readers arrive and join
  registrar.Open();
  for (auto& t : readers) t.join();
  EXPECT_EQ(registrar.Fetches(), 1);
  for (const auto& l : got) EXPECT_EQ(Number(l), 1);
  // A read that comes later, within the age, is served from the kept listing too.
  EXPECT_EQ(Number(listings.Get(kBackground, "EXAMPLE.com.", request)), 1);
  EXPECT_EQ(registrar.Fetches(), 1);
}

TEST(ZoneListingsTest, ReadAfterCompletedWriteNeverSeesAnEarlierListing) {
  ZoneListings listings(Shared());
  FakeRegistrar registrar(/*gated=*/true);
  auto request = registrar.Request();
  Listing first = Fail(Error("not run"));
  std::thread early([&] { first = listings.Get(kBackground, "example.com", request); });
  registrar.WaitForFetches(1);  // the early listing is on its way
  { auto write = listings.BeginWrite(WriteTo("example.com")); }
  // This read began after the write completed: it may not join the listing in flight.
  Listing second = Fail(Error("not run"));
  std::thread late([&] { second = listings.Get(kBackground, "example.com", request); });
  registrar.WaitForFetches(2);
  registrar.Open();
  early.join();
  late.join();
  EXPECT_EQ(Number(first), 1);
  EXPECT_EQ(Number(second), 2);
  // The kept listing is the newer one.
  EXPECT_EQ(Number(listings.Get(kBackground, "example.com", request)), 2);
  EXPECT_EQ(registrar.Fetches(), 2);
}

TEST(ZoneListingsTest, WhichWritesInvalidateWhichListings) {
  struct Case {
    const char* name;
    ZoneChange change;
    bool example_relisted;
  };
  const Case cases[] = {
      {"write to the same zone", WriteTo("example.com"), true},
      {"write in another spelling", WriteTo("Example.COM."), true},
      {"write to another zone", WriteTo("other.org"), false},
      {"write to an unnamed zone", {ZoneChange::Scope::EveryZone, ""}, true},
      {"no zone change", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZoneListings listings(Shared());
    FakeRegistrar registrar;
    auto request = registrar.Request();
    ASSERT_EQ(Number(listings.Get(kBackground, "example.com", request)), 1);
    { auto write = listings.BeginWrite(c.change); }
    EXPECT_EQ(Number(listings.Get(kBackground, "example.com", request)),
              c.example_relisted ? 2 : 1);
  }
}

TEST(ZoneListingsTest, FailuresAndUnusableRepliesReachOnlyTheirWaiters) {
  ZoneListings listings(Shared());
  FakeRegistrar registrar(/*gated=*/true);
  auto request = registrar.Request();
  registrar.FailNext();
  std::vector<Listing> got(5, std::make_shared<const Response>());
  std::vector<std::thread> readers;
  for (int i = 0; i < 5; ++i) {
    readers.emplace_back([&, i] { got[i] = listings.Get(kBackground, "example.com", request); });
  }
  registrar.WaitForFetches(1);
  std::this_thread::sleep_for(50ms);
  registrar.Open();
  for (auto& t : readers) t.join();
  // Every read that waited for the failed request gets the error it would have had alone.
  for (const auto& l : got) {
    ASSERT_FALSE(l.has_value());
    EXPECT_EQ(l.error().Message(), "could not execute rpc request: refused");
  }
  EXPECT_EQ(registrar.Fetches(), 1);
  // The next read asks again; so does the one after a reply that is not reusable.
  registrar.AnswerCode(2400);
  auto refused = listings.Get(kBackground, "example.com", request);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ((*refused)->Code(), 2400);
  registrar.AnswerCode(1000);
  EXPECT_EQ(Number(listings.Get(kBackground, "example.com", request)), 3);
  EXPECT_EQ(Number(listings.Get(kBackground, "example.com", request)), 3);
}

TEST(ZoneListingsTest, ListingsAgeOutAndAreDropped) {
  ZoneListings listings(Shared(30ms));
  FakeRegistrar registrar;
  auto request = registrar.Request();
  ASSERT_EQ(Number(listings.Get(kBackground, "a.example", request)), 1);
  ASSERT_EQ(Number(listings.Get(kBackground, "b.example", request)), 2);
  ASSERT_EQ(Number(listings.Get(kBackground, "a.example", request)), 1);
  EXPECT_EQ(listings.HeldListings(), 2u);
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(listings.HeldListings(), 0u);
  EXPECT_EQ(Number(listings.Get(kBackground, "a.example", request)), 3);
}

TEST(ZoneListingsTest, ZeroAgeTurnsSharingOff) {
  ZoneListings listings(Shared(0ms));
  FakeRegistrar registrar;
  auto request = registrar.Request();
  EXPECT_FALSE(listings.Sharing());
  EXPECT_EQ(Number(listings.Get(kBackground, "example.com", request)), 1);
  EXPECT_EQ(Number(listings.Get(kBackground, "example.com", request)), 2);
  EXPECT_EQ(listings.HeldListings(), 0u);
}

TEST(ZoneListingsTest, NewListingWaitsForWritesInFlightToItsZone) {
  ZoneListings::Options options = Shared();
  options.max_write_wait = 30s;  // long enough that only the write's end releases the read
  ZoneListings listings(options);
  FakeRegistrar registrar;
  std::atomic<bool> write_ended{false};
  std::atomic<bool> fetched_after_write{false};
  ZoneListings::Request request = registrar.Request();
  request.fetch = [&] {
    fetched_after_write = write_ended.load();
    return registrar.Fetch();
  };
  auto write = std::make_unique<ZoneListings::Write>(listings.BeginWrite(WriteTo("example.com")));
  // A write to another zone does not hold this read back.
  auto other = listings.BeginWrite(WriteTo("other.org"));
  Listing got = Fail(Error("not run"));
  std::thread reader([&] { got = listings.Get(kBackground, "example.com", request); });
  std::this_thread::sleep_for(50ms);
  // Nor does a write that begins while the read waits: it did not exist when it began.
  auto later = listings.BeginWrite(WriteTo("example.com"));
  write_ended = true;
  write.reset();
  reader.join();
  EXPECT_TRUE(fetched_after_write);
  EXPECT_EQ(Number(got), 1);
}

TEST(ZoneListingsTest, TwoDomainsDoNotWaitForEachOther) {
  ZoneListings listings(Shared());
  FakeRegistrar slow(/*gated=*/true), fast;
  std::thread held([&] { (void)listings.Get(kBackground, "slow.example", slow.Request()); });
  slow.WaitForFetches(1);
  // The slow zone's request is held; the other zone is listed meanwhile.
  EXPECT_EQ(Number(listings.Get(kBackground, "fast.example", fast.Request())), 1);
  EXPECT_EQ(slow.Fetches(), 1);
  slow.Open();
  held.join();
}

TEST(ZoneListingsTest, ContextsThatEnd) {
  ZoneListings listings(Shared());
  FakeRegistrar registrar(/*gated=*/true);
  auto request = registrar.Request();
  auto sender_ctx = tfplugin::Context::WithCancel(kBackground);
  auto waiter_ctx = tfplugin::Context::WithCancel(kBackground);
  ZoneListings::Request cancellable = request;
  cancellable.fetch = [&]() -> Listing {
    auto l = registrar.Fetch();
    if (sender_ctx->Done()) return Fail(Error("could not execute rpc request: context canceled"));
    return l;
  };
  Listing sender = Fail(Error("not run")), waiter = Fail(Error("not run")),
          patient = Fail(Error("not run"));
  std::thread t1([&] { sender = listings.Get(sender_ctx, "example.com", cancellable); });
  registrar.WaitForFetches(1);
  std::thread t2([&] { waiter = listings.Get(waiter_ctx, "example.com", request); });
  std::thread t3([&] { patient = listings.Get(kBackground, "example.com", request); });
  std::this_thread::sleep_for(50ms);
  // A waiter whose own context ends stops waiting at once.
  waiter_ctx->Cancel();
  t2.join();
  ASSERT_FALSE(waiter.has_value());
  EXPECT_EQ(waiter.error().Message(), "waiting ended: context canceled");
  // The sender's cancellation is its own: a waiter with a live context sends again.
  sender_ctx->Cancel();
  registrar.Open();
  t1.join();
  t3.join();
  EXPECT_FALSE(sender.has_value());
  EXPECT_EQ(Number(patient), 2);
}

TEST(ZoneListingsTest, ZoneChangedByMethod) {
  using Scope = ZoneChange::Scope;
  struct Case {
    const char* method;
    std::map<std::string, nlohmann::json> params;
    ZoneChange want;
  };
  const Case cases[] = {
      {"nameserver.info", {{"domain", "example.com"}}, {}},
      {"domain.info", {{"domain", "example.com"}}, {}},
      {"dnssec.listkeys", {{"domainName", "example.com"}}, {}},
      {"account.login", {{"user", "u"}}, {}},
      {"contact.update", {{"id", 7}}, {}},
      {"nameserver.createRecord", {{"domain", "Example.COM."}}, {Scope::OneZone, "example.com"}},
      {"domain.update", {{"domain", "example.com"}}, {Scope::OneZone, "example.com"}},
      {"domain.delete", {{"domain", "example.com"}}, {Scope::OneZone, "example.com"}},
      {"dnssec.adddnskey", {{"domainName", "example.com"}}, {Scope::OneZone, "example.com"}},
      {"nameserver.updateRecord", {{"id", "42"}}, {Scope::EveryZone, ""}},
      {"nameserver.deleteRecord", {{"id", "42"}}, {Scope::EveryZone, ""}},
      {"nameserver.createRecord", {{"domain", 5}}, {Scope::EveryZone, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(ZoneChangedBy(c.method, c.params), c.want);
  }
}

TEST(ZoneListingsTest, ParseMaxAge) {
  struct Case {
    const char* text;
    int64_t want_ms;  // -1: refused
  };
  const Case cases[] = {{"10", 10000}, {"0", 0},      {"2.5", 2500}, {"0.001", 1},
                        {"", -1},      {"-1", -1},    {"1e3", -1},   {"10s", -1},
                        {"nan", -1},   {"86401", -1}, {" 1", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ParseZoneListingMaxAge(c.text);
    if (c.want_ms < 0) {
      EXPECT_FALSE(got.has_value());
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->count(), c.want_ms);
    }
  }
}

}  // namespace
}  // namespace zarvo::internal::api
