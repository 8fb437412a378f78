// The provider's functions across the process boundary: the real executable, launched as
// Terraform launches it and never configured (Terraform configures no provider just to
// call its functions), answers each function through GetSchema's definitions and
// CallFunction, with the host's checks on every answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../zarvo/internal/dns/published_dnssec_keys.h"
#include "tfhost/host.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using tfhost::Host;
using tfplugin::Number;
using tfplugin::Value;

Value Str(const std::string& s) { return Value::String(s); }
Value Int(int64_t v) { return Value::Int(v); }

using zarvo::testing::published::kRfc4034Key;

TEST(ProviderFunctions, EachFunctionAnswersThroughTheExecutable) {
  tfhost::LaunchOptions opts;
  opts.executable = ZARVO_PROVIDER_PATH;
  auto launched = Host::Launch(opts);
  ASSERT_TRUE(launched.has_value()) << launched.error();
  Host& host = **launched;

  std::vector<std::string> names;
  for (const auto& [name, sig] : host.Functions()) names.push_back(name);
  EXPECT_THAT(names, UnorderedElementsAre("ds_digest", "fqdn", "idna", "key_tag"));

  struct Call {
    std::string name;
    std::vector<Value> args;
    Value result;
  } calls[] = {
      {"idna",
       {Str("B\xc3\xbc"
            "cher.example.")},
       Str("xn--bcher-kva.example.")},
      {"fqdn", {Str("www"), Str("example.com")}, Str("www.example.com")},
      {"fqdn", {Str("@"), Str("example.com")}, Str("example.com")},
      {"ds_digest",
       {Str("dskey.example.com"), Int(256), Int(5), Str(kRfc4034Key), Int(2)},
       Str("D4B7D520E7BB5F0F67674A0CCEB1E3E0614B93C4F9E99B8383F6A1E4469DA50A")},
      {"key_tag", {Int(256), Int(5), Str(kRfc4034Key)}, Int(60485)},
  };
  for (const auto& c : calls) {
    auto r = host.CallFunction(c.name, c.args);
    EXPECT_THAT(r.diags, IsEmpty()) << c.name << ": " << tfhost::ToString(r.diags);
    EXPECT_FALSE(r.error.has_value()) << c.name << ": " << r.error.value_or("");
    EXPECT_EQ(r.result, c.result) << c.name << " gave " << r.result.DebugString();
  }

  // An error crosses the boundary with the argument it is about.
  auto refused = host.CallFunction(
      "ds_digest", {Str("dskey.example.com"), Int(256), Int(5), Str(kRfc4034Key), Int(3)});
  ASSERT_TRUE(refused.error.has_value());
  EXPECT_THAT(*refused.error, HasSubstr("digest type 3 is not supported"));
  EXPECT_EQ(refused.argument, 4);
  // A number that is not whole reaches the provider as a float, and is refused there.
  auto fractional =
      host.CallFunction("key_tag", {Value::Num(Number::Float(256.5)), Int(5), Str(kRfc4034Key)});
  ASSERT_TRUE(fractional.error.has_value());
  EXPECT_EQ(fractional.argument, 0);

  EXPECT_THAT(host.violations(), IsEmpty());
  auto status = host.Shutdown();
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(*status, 0);
}

}  // namespace
