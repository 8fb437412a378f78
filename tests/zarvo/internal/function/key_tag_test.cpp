#include "zarvo/internal/function/key_tag.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../dns/published_dnssec_keys.h"
#include "call.h"

namespace zarvo::internal::function {
namespace {

using testing::Num;
using testing::Outcome;
using ::testing::StartsWith;
using testing::Str;
using zarvo::testing::published::kRfc4034Key;
using zarvo::testing::published::kRfc6605P256Key;

TEST(KeyTagFunctionTest, ComputesTagsAndPutsErrorsOnTheirArgument) {
  const auto f = KeyTagFunction();
  struct Case {
    double flags;
    double algorithm;
    const char* key;
    const char* outcome;  // its start
  } cases[] = {
      // RFC 4034 section 5.4 and RFC 6605 section 6.1.
      {256, 5, kRfc4034Key, "60485"},
      {257, 13, kRfc6605P256Key, "55648"},
      {256, 1, "AQIDBAUG", "1029"},
      {256, 1, "AQI=", "error at 2: an algorithm 1 (RSA/MD5) public key needs at least 3 octets"},
      {70000, 13, "AQIDBAUG", "error at 0: flags must be a whole number from 0 to 65535"},
      {257, -1, "AQIDBAUG", "error at 1: algorithm must be a whole number from 0 to 255"},
      {257, 13, "AQIDBAU", "error at 2: the public key is not valid base64: its length"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Outcome(f, {Num(c.flags), Num(c.algorithm), Str(c.key)}), StartsWith(c.outcome))
        << c.outcome;
  }
}

}  // namespace
}  // namespace zarvo::internal::function
