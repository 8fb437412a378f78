// The test host: drives a provider through the same requests Terraform makes, with the
// same consistency checks, and records every violation of the protocol's rules. Low-level
// calls (Plan, Apply, ...) map one to one to the protocol; ApplyConfig, Refresh, Destroy
// and ImportResource run the sequences of `terraform apply`, `plan`, `destroy` and
// `import` for one resource instance.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tfhost/checks.h"
#include "tfhost/launcher.h"
#include "tfplugin/value.h"

namespace tfhost {

struct Diag {
  bool error = true;
  std::string summary;
  std::string detail;
  std::string path;  // "a.b[\"k\"]", empty when the diagnostic names no attribute
};
using Diags = std::vector<Diag>;
bool HasError(const Diags& diags);
std::string ToString(const Diags& diags);

struct ResourceSchema {
  int64_t version = 0;
  WireBlock block;
  tfplugin::Type type;
  // Sensitive attribute names, for masking in output.
  std::vector<std::string> sensitive;
};

// A provider function as GetSchema declares it.
struct FunctionSignature {
  struct Parameter {
    std::string name;
    tfplugin::Type type;
    bool allow_null = false;
    bool allow_unknown = false;
  };
  std::vector<Parameter> parameters;
  tfplugin::Type return_type;
};

enum class Action { NoOp, Create, Update, Replace, Delete };
const char* ActionName(Action a);

class Host {
 public:
  static Result<std::unique_ptr<Host>> Launch(const LaunchOptions& options);

  // --- One protocol call each; every answer is checked. ---
  Diags LoadSchema();
  Diags ValidateProvider(const tfplugin::Value& config);
  Diags Configure(const tfplugin::Value& config);
  Diags Validate(const std::string& type, const tfplugin::Value& config);

  struct PlanResult {
    tfplugin::Value planned;
    std::vector<std::string> requires_replace;  // paths as text
    std::string planned_private;
    Action action = Action::NoOp;
    Diags diags;
  };
  PlanResult Plan(const std::string& type, const tfplugin::Value& prior,
                  const tfplugin::Value& config, const std::string& prior_private = {});

  struct StateResult {
    tfplugin::Value state;
    std::string private_data;
    Diags diags;
  };
  StateResult Apply(const std::string& type, const tfplugin::Value& prior,
                    const tfplugin::Value& planned, const tfplugin::Value& config,
                    const std::string& planned_private = {});
  StateResult Read(const std::string& type, const tfplugin::Value& current,
                   const std::string& private_data = {});
  StateResult Upgrade(const std::string& type, const std::string& raw_json, int64_t version);
  // The stub state the provider returns (exactly one is required).
  StateResult Import(const std::string& type, const std::string& id);
  Diags Stop();
  // What Ctrl-C does to Terraform: the calls in flight are cancelled, any later call fails
  // at once, and the provider is asked to stop (StopProvider). Safe from any thread.
  void Interrupt();
  bool Interrupted() const;

  // provider::<provider>::name(args...), as Terraform calls a provider function (in
  // host_functions.cpp). As core does, the host checks the arguments against the
  // definition from GetSchema before calling: a call it would refuse comes back as an error
  // diagnostic, and one with an unknown argument as an unknown result, without a call.
  struct FunctionResult {
    tfplugin::Value result;
    std::optional<std::string> error;  // the provider's FunctionError
    std::optional<int64_t> argument;   // the argument that error names, from 0
    Diags diags;                       // the call was not made, or failed on the way
  };
  FunctionResult CallFunction(const std::string& name, const std::vector<tfplugin::Value>& args);
  // The functions GetSchema declares; loaded by the first call that needs them.
  const std::map<std::string, FunctionSignature>& Functions();

  // --- Terraform's sequences for one instance. ---
  struct Outcome {
    Action action = Action::NoOp;
    tfplugin::Value state;  // the state Terraform would store afterwards
    Diags diags;
  };
  // Refresh (when there is a state), validate, plan, plan again as apply does, apply;
  // a replacement deletes, then creates.
  Outcome ApplyConfig(const std::string& type, const tfplugin::Value& state,
                      const tfplugin::Value& config);
  // Refresh and plan only, as `terraform plan` does.
  Outcome PlanOnly(const std::string& type, const tfplugin::Value& state,
                   const tfplugin::Value& config);
  Outcome Refresh(const std::string& type, const tfplugin::Value& state);
  Outcome Destroy(const std::string& type, const tfplugin::Value& state);
  // Import, then the read that follows it.
  Outcome ImportResource(const std::string& type, const std::string& id);

  // --- Data sources (host_data_sources.cpp). ---
  Diags ValidateDataSource(const std::string& type, const tfplugin::Value& config);
  // One ReadDataSource call; the answer is checked as core checks it: it decodes and, for
  // a wholly known configuration, keeps every configured value and is wholly known.
  StateResult ReadDataSource(const std::string& type, const tfplugin::Value& config);
  // What `terraform plan` does with a data block: validate, then read.
  StateResult LookUp(const std::string& type, const tfplugin::Value& config);
  Result<tfplugin::Value> DataSourceConfigValue(const std::string& type,
                                                const nlohmann::json& config);
  const ResourceSchema* DataSourceSchema(const std::string& type) const;

  // A configuration value from JSON as in a .tf.json file: missing attributes are null,
  // missing blocks empty.
  Result<tfplugin::Value> ConfigValue(const std::string& type, const nlohmann::json& config);
  Result<tfplugin::Value> ProviderConfigValue(const nlohmann::json& config);

  const ResourceSchema* Schema(const std::string& type) const;
  const ResourceSchema& ProviderSchema() const { return provider_schema_; }
  std::vector<std::string> ResourceTypes() const;

  // Every broken protocol rule seen so far.
  Violations violations() const;
  void ClearViolations();

  Plugin& plugin() { return *plugin_; }
  Result<int> Shutdown() { return plugin_->Shutdown(); }

 private:
  static Result<tfplugin::Value> ConfigValueFor(const ResourceSchema& schema,
                                                const nlohmann::json& config);
  void Violation(const std::string& what, const Violations& v);
  const ResourceSchema* SchemaOrViolation(const std::string& type);

  // A call's context, known to Interrupt() while the call lasts.
  struct CallDone {
    Host* host;
    void operator()(grpc::ClientContext* context) const;
  };
  using CallContext = std::unique_ptr<grpc::ClientContext, CallDone>;
  CallContext Ctx();

  std::unique_ptr<Plugin> plugin_;
  ResourceSchema provider_schema_;
  std::map<std::string, ResourceSchema> resources_;
  std::map<std::string, ResourceSchema> data_sources_;
  std::optional<std::map<std::string, FunctionSignature>> functions_;
  mutable std::mutex mu_;
  Violations violations_;                 // guarded by mu_
  std::set<grpc::ClientContext*> calls_;  // guarded by mu_
  bool interrupted_ = false;              // guarded by mu_
};

}  // namespace tfhost
