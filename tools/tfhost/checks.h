// The checks Terraform core applies to a provider's answers, so that our tests fail the
// way a real `terraform apply` would: a plan must respect the configuration and the
// prior state, an applied object must match its plan, and no state may keep an unknown
// value. Each function returns the violations it found, as texts; none means valid.
#pragma once

#include <string>
#include <vector>

#include "tfplugin/value.h"
#include "tfplugin5.pb.h"

namespace tfhost {

using Violations = std::vector<std::string>;

// The schema as the host received it: what the checks need of each attribute and block.
struct WireBlock;
struct WireAttribute {
  bool required = false, optional = false, computed = false;
  tfplugin::Type type;
};
struct WireNested {
  tfplugin5::Schema::NestedBlock::NestingMode nesting;
  int64_t min_items = 0, max_items = 0;
  std::shared_ptr<WireBlock> block;
};
struct WireBlock {
  std::map<std::string, WireAttribute> attributes;
  std::map<std::string, WireNested> blocks;
  tfplugin::Type ObjectType() const;
};

// Parses and validates a schema the way core does when it loads a provider.
WireBlock ParseBlock(const tfplugin5::Schema::Block& block, const std::string& where,
                     Violations& out);

// What the host proposes to the provider: configured values, with prior values for
// computed attributes the configuration leaves null.
tfplugin::Value ProposedNew(const WireBlock& schema, const tfplugin::Value& prior,
                            const tfplugin::Value& config);

// The planned object against configuration and prior state.
Violations CheckPlanValid(const WireBlock& schema, const tfplugin::Value& prior,
                          const tfplugin::Value& config, const tfplugin::Value& planned);

// A later plan (the one made before apply) against the first: known values unchanged.
Violations CheckPlansConsistent(const tfplugin::Value& first, const tfplugin::Value& final_plan);

// The applied object against its plan; null on both sides only for a destroy.
Violations CheckApplyConsistent(const WireBlock& schema, const tfplugin::Value& planned,
                                const tfplugin::Value& actual);

// A state to be stored: wholly known.
Violations CheckWhollyKnown(const tfplugin::Value& v, const std::string& what);

}  // namespace tfhost
