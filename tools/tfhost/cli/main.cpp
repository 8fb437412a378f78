// tfhost: launch a provider as Terraform does and look at it from the host's side.
//
//   tfhost schema PROVIDER   print the provider's schema, as the host received it, as JSON
//   tfhost check PROVIDER    start, load and check the schema, shut down; exit status 1
//                            when any rule of the protocol is broken
//
// and run a configuration the way the terraform CLI does, so that one script can drive
// either program:
//
//   tfhost plan    -provider EXE [-dir DIR] -state FILE [-var NAME=VALUE]... [-detailed-exitcode]
//   tfhost apply   -provider EXE [-dir DIR] -state FILE [-var NAME=VALUE]...
//   tfhost destroy -provider EXE [-dir DIR] -state FILE [-var NAME=VALUE]...
//   tfhost import  -provider EXE [-dir DIR] -state FILE [-var NAME=VALUE]... ADDRESS ID
//
// Flags take "-flag VALUE" or "-flag=VALUE"; -auto-approve, -input=false and -no-color are
// accepted and change nothing. Exit status 1 after an error or a broken protocol rule, 2
// for a usage error and, with -detailed-exitcode, for a plan with changes.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tfhost/engine.h"
#include "tfhost/host.h"
#include "tfhost/plan_printer.h"

namespace {

nlohmann::json BlockJson(const tfhost::WireBlock& b, const std::vector<std::string>& sensitive) {
  nlohmann::json attrs = nlohmann::json::object();
  for (const auto& [name, a] : b.attributes) {
    nlohmann::json j = {{"type", nlohmann::json::parse(a.type.ToJson())}};
    if (a.required) j["required"] = true;
    if (a.optional) j["optional"] = true;
    if (a.computed) j["computed"] = true;
    if (std::find(sensitive.begin(), sensitive.end(), name) != sensitive.end())
      j["sensitive"] = true;
    attrs[name] = j;
  }
  nlohmann::json blocks = nlohmann::json::object();
  for (const auto& [name, nb] : b.blocks) {
    blocks[name] = {{"nesting", tfplugin5::Schema::NestedBlock::NestingMode_Name(nb.nesting)},
                    {"min_items", nb.min_items},
                    {"max_items", nb.max_items},
                    {"block", BlockJson(*nb.block, {})}};
  }
  return {{"attributes", attrs}, {"block_types", blocks}};
}

int Usage() {
  std::cerr << "usage: tfhost schema|check PROVIDER_EXECUTABLE\n"
               "       tfhost plan|apply|destroy -provider EXE [-dir DIR] -state FILE\n"
               "              [-var NAME=VALUE]... [-detailed-exitcode]\n"
               "       tfhost import -provider EXE [-dir DIR] -state FILE [-var NAME=VALUE]...\n"
               "              ADDRESS ID\n";
  return 2;
}

int UsageError(const std::string& message) {
  std::cerr << "tfhost: " << message << "\n";
  return Usage();
}

int SchemaOrCheck(const std::string& cmd, const std::string& executable) {
  tfhost::LaunchOptions opts;
  opts.executable = executable;
  auto host = tfhost::Host::Launch(opts);
  if (!host) {
    std::cerr << "tfhost: " << host.error() << "\n";
    return 1;
  }
  if (cmd == "schema") {
    nlohmann::json out;
    out["provider"] =
        BlockJson((*host)->ProviderSchema().block, (*host)->ProviderSchema().sensitive);
    for (const auto& type : (*host)->ResourceTypes()) {
      const auto* s = (*host)->Schema(type);
      out["resource_schemas"][type] = {{"version", s->version},
                                       {"block", BlockJson(s->block, s->sensitive)}};
    }
    std::cout << out.dump(2) << "\n";
  }
  auto violations = (*host)->violations();
  for (const auto& v : violations) std::cerr << "violation: " << v << "\n";
  auto status = (*host)->Shutdown();
  if (!status) {
    std::cerr << "tfhost: shutdown: " << status.error() << "\n";
    return 1;
  }
  if (*status != 0) std::cerr << "tfhost: provider exited with status " << *status << "\n";
  return violations.empty() && *status == 0 ? 0 : 1;
}

struct EngineArgs {
  tfhost::EngineOptions options;
  bool detailed_exitcode = false;
  std::vector<std::string> positional;
};

// Reads "-flag VALUE", "-flag=VALUE" and the switches; the error is a usage message.
tfhost::Result<EngineArgs> ParseEngineArgs(const std::string& cmd,
                                           const std::vector<std::string>& args) {
  using tfplugin::MakeUnexpected;
  EngineArgs out;
  out.options.dir = ".";
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') {
      out.positional.push_back(arg);
      continue;
    }
    std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
    std::optional<std::string> value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "auto-approve" || name == "no-color" || name == "input") continue;
    if (name == "detailed-exitcode") {
      if (cmd != "plan") return MakeUnexpected("-detailed-exitcode is a flag of plan only");
      out.detailed_exitcode = true;
      continue;
    }
    if (name != "provider" && name != "dir" && name != "state" && name != "var") {
      return MakeUnexpected("unknown flag " + arg);
    }
    if (!value) {
      if (i + 1 >= args.size()) return MakeUnexpected("the flag -" + name + " needs a value");
      value = args[++i];
    }
    if (name == "provider") {
      out.options.provider = *value;
    } else if (name == "dir") {
      out.options.dir = *value;
    } else if (name == "state") {
      out.options.state_file = *value;
    } else {
      auto eq = value->find('=');
      if (eq == std::string::npos || eq == 0) {
        return MakeUnexpected("-var wants NAME=VALUE, got \"" + *value + "\"");
      }
      out.options.vars.emplace_back(value->substr(0, eq), value->substr(eq + 1));
    }
  }
  if (out.options.provider.empty()) return MakeUnexpected(std::string("-provider is required"));
  if (out.options.state_file.empty()) return MakeUnexpected(std::string("-state is required"));
  size_t want = cmd == "import" ? 2 : 0;
  if (out.positional.size() != want) {
    return MakeUnexpected(cmd == "import" ? "import wants ADDRESS and ID"
                                          : "unexpected argument " + out.positional.front());
  }
  return out;
}

// Ctrl-C (or SIGTERM) as Terraform takes it: the first stops the run gracefully (the call
// in flight is cancelled, the provider asked to stop, the state saved); a second ends the
// program at once. The signals are blocked in every thread, so only this one sees them.
void WatchInterrupts(std::shared_ptr<tfhost::RunInterrupt> interrupt) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([interrupt, signals] {
    int signo = 0;
    sigwait(&signals, &signo);
    std::cerr << "\nInterrupt received. Stopping the run; the state keeps what was done.\n";
    interrupt->Trigger();
    sigwait(&signals, &signo);
    std::cerr << "\nTwo interrupts received. Exiting immediately.\n";
    interrupt->KillProvider();
    std::_Exit(130);
  }).detach();
}

int EngineCommand(const std::string& cmd, const std::vector<std::string>& args) {
  auto parsed = ParseEngineArgs(cmd, args);
  if (!parsed) return UsageError(parsed.error());
  parsed->options.interrupt = std::make_shared<tfhost::RunInterrupt>();
  WatchInterrupts(parsed->options.interrupt);
  const tfhost::EngineOptions& opts = parsed->options;
  tfhost::RunResult r;
  if (cmd == "plan") {
    r = tfhost::RunPlan(opts, std::cout);
  } else if (cmd == "apply") {
    r = tfhost::RunApply(opts, std::cout);
  } else if (cmd == "destroy") {
    r = tfhost::RunDestroy(opts, std::cout);
  } else {
    r = tfhost::RunImport(opts, parsed->positional[0], parsed->positional[1], std::cout);
  }
  std::cout.flush();
  tfhost::PrintDiags(std::cerr, r.diags);
  for (const auto& v : r.violations) std::cerr << "violation: " << v << "\n";
  if (!r.ok()) return 1;
  return parsed->detailed_exitcode && r.changes ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string cmd = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (cmd == "schema" || cmd == "check") {
    if (args.size() != 1) return Usage();
    return SchemaOrCheck(cmd, args[0]);
  }
  if (cmd == "plan" || cmd == "apply" || cmd == "destroy" || cmd == "import") {
    return EngineCommand(cmd, args);
  }
  return UsageError("unknown command " + cmd);
}
