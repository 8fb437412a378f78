#include "zarvo/internal/function/ds_digest.h"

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
using zarvo::testing::published::kRfc6605P384Key;

std::vector<tfplugin::Value> Args(const std::string& domain, double flags, double algorithm,
                                  const std::string& key, double digest_type) {
  return {Str(domain), Num(flags), Num(algorithm), Str(key), Num(digest_type)};
}

TEST(DsDigestFunctionTest, ComputesThePublishedDigests) {
  const auto f = DsDigestFunction();
  EXPECT_EQ(Outcome(f, Args("dskey.example.com", 256, 5, kRfc4034Key, 1)),
            "\"2BB183AF5F22588179A53B0A98631FAD1A292118\"");
  EXPECT_EQ(Outcome(f, Args("Example.NET.", 257, 14, kRfc6605P384Key, 4)),
            "\"72D7B62976CE06438E9C0BF319013CF801F09ECC84B8D7E9495F27E305C6A9B0563A9B5F4D288405"
            "C3008A946DF983D6\"");
  // A Unicode domain is hashed in its ASCII form.
  EXPECT_EQ(Outcome(f, Args("b\xc3\xbc"
                            "cher.example",
                            257, 14, kRfc6605P384Key, 2)),
            Outcome(f, Args("xn--bcher-kva.example", 257, 14, kRfc6605P384Key, 2)));
}

TEST(DsDigestFunctionTest, PutsEachErrorOnItsArgument) {
  const auto f = DsDigestFunction();
  struct Case {
    std::vector<tfplugin::Value> args;
    const char* outcome;  // its start
  } cases[] = {
      {Args("a..example", 257, 14, kRfc6605P384Key, 2), "error at 0: \"a..example\" is not a "},
      {Args("", 257, 14, kRfc6605P384Key, 2), "error at 0: a domain name cannot be empty"},
      {Args("example.net", 65536, 14, kRfc6605P384Key, 2),
       "error at 1: flags must be a whole number from 0 to 65535, not 65536."},
      {Args("example.net", -1, 14, kRfc6605P384Key, 2), "error at 1: flags must be a whole"},
      {Args("example.net", 256.5, 14, kRfc6605P384Key, 2),
       "error at 1: flags must be a whole number from 0 to 65535, not 256.5."},
      {Args("example.net", 257, 256, kRfc6605P384Key, 2),
       "error at 2: algorithm must be a whole number from 0 to 255, not 256."},
      {Args("example.net", 257, 1e30, kRfc6605P384Key, 2), "error at 2: algorithm must be"},
      {Args("example.net", 257, 14, "not base64!", 2),
       "error at 3: the public key is not valid base64: "},
      {Args("example.net", 257, 14, "", 2),
       "error at 3: the public key is not valid base64: it is empty"},
      {Args("example.net", 257, 14, kRfc6605P384Key, 3),
       "error at 4: digest type 3 is not supported; use 1 (SHA-1), 2 (SHA-256) or 4 (SHA-384)"},
      {Args("example.net", 257, 14, kRfc6605P384Key, 2.5),
       "error at 4: digest_type must be a whole number from 0 to 255, not 2.5."},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Outcome(f, c.args), StartsWith(c.outcome)) << c.outcome;
  }
}

}  // namespace
}  // namespace zarvo::internal::function
