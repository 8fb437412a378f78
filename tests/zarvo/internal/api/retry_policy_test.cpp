#include "zarvo/internal/api/retry_policy.h"

#include <gtest/gtest.h>

namespace zarvo::internal::api {
namespace {

using namespace std::chrono_literals;
using F = TransportFailure;

TEST(RetryPolicyTest, ReadsAreTheInfoMethodsAndTheKeyListing) {
  for (const char* read : {"account.info", "domain.info", "nameserver.info", "contact.info",
                           "dnssec.listkeys"}) {
    EXPECT_EQ(MethodKindOf(read), MethodKind::Read) << read;
  }
  for (const char* write : {"account.login", "account.unlock", "domain.create", "domain.update",
                            "nameserver.createRecord", "dnssec.adddnskey", "information"}) {
    EXPECT_EQ(MethodKindOf(write), MethodKind::Write) << write;
  }
}

TEST(RetryPolicyTest, WhatIsRetriedAndWhatAWriteMayHaveDone) {
  struct Case {
    const char* name;
    AttemptOutcome outcome;
    bool retry_read, retry_write, write_unknown;
  };
  const Case cases[] = {
      {"no connection", {F::NotConnected, 0}, true, true, false},
      {"TLS handshake failed", {F::TlsHandshake, 0}, true, true, false},
      {"429", {F::None, 429}, true, true, false},
      {"503", {F::None, 503}, true, true, false},
      {"502", {F::None, 502}, true, false, true},
      {"504", {F::None, 504}, true, false, true},
      {"timeout", {F::Timeout, 0}, true, false, true},
      {"dropped after sending", {F::Dropped, 0}, true, false, true},
      {"dropped in the reply's body", {F::Dropped, 200}, true, false, true},
      {"200", {F::None, 200}, false, false, false},
      {"500", {F::None, 500}, false, false, false},
      {"404", {F::None, 404}, false, false, false},
      {"cancelled", {F::Cancelled, 0}, false, false, false},
      {"untrusted certificate or bad URL", {F::Other, 0}, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShouldRetry(MethodKind::Read, c.outcome), c.retry_read);
    EXPECT_EQ(ShouldRetry(MethodKind::Write, c.outcome), c.retry_write);
    EXPECT_EQ(OutcomeUnknown(c.outcome), c.write_unknown);
  }
}

TEST(RetryPolicyTest, WaitsGrowThenStopGrowingAndRetryAfterWinsUpToItsCap) {
  RetryTiming timing;  // 0.5 s doubling to 8 s; Retry-After up to 30 s
  struct Case {
    int retry;
    double jitter;
    std::optional<std::chrono::milliseconds> retry_after;
    std::chrono::milliseconds want;
  };
  const Case cases[] = {
      {1, 0.5, std::nullopt, 500ms},  {2, 0.5, std::nullopt, 1000ms},
      {3, 0.5, std::nullopt, 2000ms}, {5, 0.5, std::nullopt, 8000ms},
      {40, 0.5, std::nullopt, 8000ms}, {1, 0.0, std::nullopt, 375ms},
      {1, 0.999999, std::nullopt, 625ms}, {4, 0.0, std::nullopt, 3000ms},
      {1, 0.5, 2000ms, 2000ms},       {1, 0.5, 0ms, 0ms},
      {1, 0.5, 120000ms, 30000ms},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RetryWait(timing, c.retry, c.jitter, c.retry_after), c.want)
        << "retry " << c.retry << " jitter " << c.jitter;
  }
}

TEST(RetryPolicyTest, RetryAfterIsSecondsOrAnHttpDate) {
  // Sun, 06 Nov 1994 08:49:37 GMT
  const auto now = std::chrono::system_clock::from_time_t(784111777);
  struct Case {
    const char* value;
    std::optional<std::chrono::milliseconds> want;
  };
  const Case cases[] = {
      {"0", 0ms},
      {"7", 7000ms},
      {" 12 ", 12000ms},
      {"99999999999999", std::chrono::milliseconds::max()},
      {"Sun, 06 Nov 1994 08:49:47 GMT", 10000ms},
      {"Sunday, 06-Nov-94 08:50:37 GMT", 60000ms},
      {"Sun Nov  6 08:49:39 1994", 2000ms},
      {"Sun, 06 Nov 1994 08:00:00 GMT", 0ms},  // already past
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseRetryAfter(c.value, now), c.want) << '"' << c.value << '"';
  }
}

}  // namespace
}  // namespace zarvo::internal::api
