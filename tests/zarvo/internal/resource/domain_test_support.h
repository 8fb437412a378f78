// Helpers for the domain and contact tests: resource data built the way the framework
// builds it for a callback (configuration decoded from JSON, defaults planned), the
// parameters as text, and a logged-in client against an in-process sandbox registrar.
#pragma once

#include <any>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sandbox/sandbox.h"
#include "tfplugin/provider.h"
#include "tfplugin/resource_data.h"
#include "zarvo/internal/api/client.h"

namespace zarvo::internal::resource::test_support {

// The parameters as the registrar receives them; dumping keeps 2 and 2.0 apart, which a
// JSON comparison would not.
std::string Sent(const api::Params& params);

// One resource type's schema and the values a callback would be given for it.
class ResourceValues {
 public:
  explicit ResourceValues(tfplugin::Resource resource);

  const tfplugin::Resource& resource() const { return resource_; }
  const tfplugin::Block& schema() const { return schema_; }

  // A configuration from JSON as in a .tf.json file (missing attributes null).
  tfplugin::Value Config(const nlohmann::json& config) const;
  // What the framework plans for a new resource.
  tfplugin::Value PlanCreate(const nlohmann::json& config) const;
  // The state after a create with this configuration: the plan with the ID set.
  tfplugin::Value StateAfterCreate(const nlohmann::json& config, const std::string& id) const;
  // What the framework plans when `config` replaces the configuration of `prior`.
  tfplugin::Value PlanUpdate(const tfplugin::Value& prior, const nlohmann::json& config) const;

  tfplugin::ResourceData ForCreate(const nlohmann::json& config) const;
  tfplugin::ResourceData ForUpdate(const tfplugin::Value& prior,
                                   const nlohmann::json& config) const;
  tfplugin::ResourceData ForRead(const tfplugin::Value& state) const;

 private:
  tfplugin::Resource resource_;
  tfplugin::Block schema_;
};

// A sandbox registrar and a client that is logged in to it, as configureContext leaves
// it; `meta` is what the callbacks receive.
class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  tools::sandbox::Sandbox& sandbox() { return *sandbox_; }
  std::any meta;
  // What the client is made with; SetUp adds the cookie file. Without retries: the
  // callbacks' failure paths are shown here, the client's retries with the client.
  api::ClientOptions client_options = [] {
    api::ClientOptions options;
    options.max_retries = 0;
    return options;
  }();

 private:
  std::unique_ptr<tools::sandbox::Sandbox> sandbox_;
  std::string dir_;
};

}  // namespace zarvo::internal::resource::test_support
