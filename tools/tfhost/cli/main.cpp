// tfhost: launch a provider as Terraform does and look at it from the host's side.
//
//   tfhost schema PROVIDER   print the provider's schema, as the host received it, as JSON
//   tfhost check PROVIDER    start, load and check the schema, shut down; exit status 1
//                            when any rule of the protocol is broken
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "tfhost/host.h"

namespace {

nlohmann::json BlockJson(const tfhost::WireBlock& b, const std::vector<std::string>& sensitive) {
  nlohmann::json attrs = nlohmann::json::object();
  for (const auto& [name, a] : b.attributes) {
    nlohmann::json j = {{"type", nlohmann::json::parse(a.type.ToJson())}};
    if (a.required) j["required"] = true;
    if (a.optional) j["optional"] = true;
    if (a.computed) j["computed"] = true;
    if (std::find(sensitive.begin(), sensitive.end(), name) != sensitive.end()) j["sensitive"] = true;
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
  std::cerr << "usage: tfhost schema|check PROVIDER_EXECUTABLE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  std::string cmd = argv[1];
  if (cmd != "schema" && cmd != "check") return Usage();
  tfhost::LaunchOptions opts;
  opts.executable = argv[2];
  auto host = tfhost::Host::Launch(opts);
  if (!host) {
    std::cerr << "tfhost: " << host.error() << "\n";
    return 1;
  }
  if (cmd == "schema") {
    nlohmann::json out;
    out["provider"] = BlockJson((*host)->ProviderSchema().block, (*host)->ProviderSchema().sensitive);
    for (const auto& type : (*host)->ResourceTypes()) {
      const auto* s = (*host)->Schema(type);
      out["resource_schemas"][type] = {{"version", s->version}, {"block", BlockJson(s->block, s->sensitive)}};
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
