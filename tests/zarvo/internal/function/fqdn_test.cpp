#include "zarvo/internal/function/fqdn.h"

#include <gtest/gtest.h>

#include "call.h"

namespace zarvo::internal::function {
namespace {

using testing::Outcome;
using testing::Str;

TEST(FqdnFunctionTest, QualifiesRelativeNamesUnderTheDomain) {
  const auto f = FqdnFunction();
  struct Case {
    const char* name;
    const char* domain;
    const char* outcome;
  } cases[] = {
      {"", "example.com", "\"example.com\""},
      {"@", "example.com", "\"example.com\""},
      {"@", "example.com.", "\"example.com\""},
      {"www", "example.com", "\"www.example.com\""},
      {"www", "example.com.", "\"www.example.com\""},
      {"*.dev", "example.com", "\"*.dev.example.com\""},
      {"www.example.com", "example.com", "\"www.example.com\""},
      {"WWW.EXAMPLE.COM", "example.com", "\"WWW.EXAMPLE.COM\""},
      {"mail.other.org.", "example.com", "\"mail.other.org\""},
      {"mail.other.org", "example.com", "\"mail.other.org.example.com\""},
      {"www", "", "error at 1: The domain must not be empty or the root (\".\")."},
      {"www", ".", "error at 1: The domain must not be empty or the root (\".\")."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(f, {Str(c.name), Str(c.domain)}), c.outcome) << c.name << " in " << c.domain;
  }
}

}  // namespace
}  // namespace zarvo::internal::function
