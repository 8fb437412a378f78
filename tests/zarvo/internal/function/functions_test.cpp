#include "zarvo/internal/function/functions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zarvo::internal::function {
namespace {

using ::testing::IsEmpty;

// The registry as Terraform and the documentation see it: every definition valid, with a
// summary, a description and every parameter described.
TEST(FunctionRegistryTest, DefinitionsAreCompleteAndValid) {
  auto registry = Registry();
  std::vector<std::string> names;
  for (const auto& [name, f] : registry) {
    names.push_back(name);
    EXPECT_THAT(tfplugin::ValidateFunction(name, f), IsEmpty()) << name;
    EXPECT_FALSE(f.summary.empty()) << name;
    EXPECT_NE(f.summary.back(), '.') << name << ": a summary is a title";
    EXPECT_FALSE(f.description.empty()) << name;
    for (const auto& p : f.parameters) EXPECT_FALSE(p.description.empty()) << name << "." << p.name;
  }
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("ds_digest", "fqdn", "idna", "key_tag"));
}

}  // namespace
}  // namespace zarvo::internal::function
