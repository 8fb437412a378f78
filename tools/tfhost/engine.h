// A small configuration engine on top of the test host: `terraform plan`, `apply`,
// `destroy` and `import` over a directory of *.tf.json files and a state file, driving
// one provider through the Host so that every answer is checked as core checks it.
//
// Plan refreshes every resource in the state, evaluates each configured resource in
// dependency order with references resolved to what the plan knows of the resources
// they name (unknown where that is decided by the apply), validates and plans it;
// resources in the state but no longer configured are planned for deletion. Apply first
// destroys what is deleted or replaced, dependents before their dependencies, then
// creates and updates in dependency order, evaluating each configuration again against
// the states just written. The state file is saved after every resource, so a failed run
// keeps what it did.
#pragma once

#include <sys/types.h>
#include <filesystem>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tfhost/configuration.h"
#include "tfhost/host.h"

namespace tfhost {

// ---- The state file -----------------------------------------------------------------------
//
// {"format": "tfhost-state", "version": 1, "serial": N,
//  "resources": [{"type", "name", "schema_version", "attributes": {...},
//                 "sensitive_attributes": [paths], "private": base64,
//                 "dependencies": [addresses]}],
//  "outputs": {"NAME": {"value": ..., "type": <type JSON>, "sensitive": bool}}}
// Attributes are the JSON form of the object (json_codec), which keeps numbers, bools and
// collections as they are; the provider reads them back through UpgradeResourceState.

struct StoredResource {
  Address address;
  int64_t schema_version = 0;
  nlohmann::json attributes;
  std::string private_data;  // raw bytes; base64 in the file
  std::set<std::string> sensitive_paths;
  std::set<Address> dependencies;
};

struct StoredOutput {
  nlohmann::json value;
  std::string type;  // the value's type as Type::ToJson writes it
  bool sensitive = false;
};

struct StateFile {
  int64_t serial = 0;
  std::map<Address, StoredResource> resources;
  std::map<std::string, StoredOutput> outputs;
};

// A missing file is an empty state.
Result<StateFile> ReadStateFile(const std::filesystem::path& path);
// Writes a temporary file next to `path` and renames it over, so that a reader sees the
// old state or the new one, never a mix.
Result<void> WriteStateFile(const std::filesystem::path& path, const StateFile& state);

// ---- Runs -----------------------------------------------------------------------------------

// Ctrl-C for a run, as Terraform handles it: the first interrupt cancels the call in
// flight and asks the provider to stop; the run then ends with what it has done saved.
// Trigger() may come from any thread, before or while a provider runs.
class RunInterrupt {
 public:
  // The running host, or nullptr once it is gone.
  void Attach(Host* host);
  void Trigger();
  bool Triggered() const;
  // Ends the provider at once (SIGKILL), for a second interrupt; never waits.
  void KillProvider();

 private:
  mutable std::mutex mu_;
  Host* host_ = nullptr;             // guarded by mu_
  bool triggered_ = false;           // guarded by mu_
  std::atomic<pid_t> provider_{-1};  // the attached host's provider process
};

struct EngineOptions {
  std::string provider;  // the provider executable
  std::filesystem::path dir;
  std::filesystem::path state_file;
  // -var NAME=VALUE in command-line order; a later one wins.
  std::vector<std::pair<std::string, std::string>> vars;
  // Where TF_VAR_NAME variables come from; the process environment when unset.
  EnvLookup env;
  // Set by a caller that handles Ctrl-C.
  std::shared_ptr<RunInterrupt> interrupt;
};

struct RunResult {
  Diags diags;            // errors and warnings for the user
  Violations violations;  // protocol rules the provider broke, as the host saw them
  bool changes = false;   // the plan had something to do
  bool ok() const { return !HasError(diags) && violations.empty(); }
};

// Each prints what terraform prints to `out`; diagnostics and violations are returned
// for the caller to report.
RunResult RunPlan(const EngineOptions& options, std::ostream& out);
RunResult RunApply(const EngineOptions& options, std::ostream& out);
RunResult RunDestroy(const EngineOptions& options, std::ostream& out);
RunResult RunImport(const EngineOptions& options, const std::string& address, const std::string& id,
                    std::ostream& out);

}  // namespace tfhost
