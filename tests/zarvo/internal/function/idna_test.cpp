#include "zarvo/internal/function/idna.h"

#include <gtest/gtest.h>

#include "call.h"

namespace zarvo::internal::function {
namespace {

using testing::Outcome;
using testing::Str;

TEST(IdnaFunctionTest, ReturnsTheAsciiFormOrAnErrorOnTheName) {
  const auto f = IdnaFunction();
  EXPECT_EQ(Outcome(f, {Str("B\xc3\xbc"
                            "cher.Example.")}),
            "\"xn--bcher-kva.example.\"");
  EXPECT_EQ(Outcome(f, {Str("www.example.com")}), "\"www.example.com\"");
  EXPECT_EQ(Outcome(f, {Str("b\xc3\xbc"
                            "cher..example")}),
            "error at 0: \"b\xc3\xbc"
            "cher..example\" is not a valid domain name: it has an "
            "empty label");
  EXPECT_EQ(Outcome(f, {Str("")}), "error at 0: a domain name cannot be empty");
}

}  // namespace
}  // namespace zarvo::internal::function
