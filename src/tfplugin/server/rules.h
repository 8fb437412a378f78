// The framework's rules for each host request, on values rather than wire messages:
// validation, planning, apply, read, data source read, import and state upgrade. The gRPC service decodes
// a request, calls one of these and encodes the result; nothing here sees protobuf.
#pragma once

#include <any>
#include <string_view>
#include <vector>

#include "tfplugin/context.h"
#include "tfplugin/diagnostics.h"
#include "tfplugin/provider.h"
#include "tfplugin/value.h"

namespace tfplugin::server {

// Runs the validators of every known, non-null configured value and checks the number
// of blocks; unknown values are skipped, as the host validates again once they are known.
Diagnostics ValidateConfig(const Block& schema, const Value& config);

struct PlanResult {
  Value planned;
  std::vector<AttributePath> requires_replace;
  Diagnostics diags;
};
// `schema` includes the implicit "id". Fills defaults where the configuration leaves an
// attribute null, makes computed values unknown on create, and names the changed
// attributes that force replacement.
PlanResult PlanChange(const Block& schema, const Value& prior, const Value& proposed,
                      const Value& config);

struct StateResult {
  Value state;
  Diagnostics diags;
};
// Create, update or delete, by whether prior and planned are null.
StateResult ApplyChange(const Resource& resource, const Block& schema, const ContextPtr& ctx,
                        const std::any& meta, const Value& prior, const Value& planned);

StateResult ReadResource(const Resource& resource, const Block& schema, const ContextPtr& ctx,
                         const std::any& meta, const Value& current);

// Reads a data source from its configuration. A configuration that is not wholly known
// (at plan time, when it depends on what is not yet created) is not read: the computed
// attributes it leaves null come back unknown, and the host asks again once it knows.
// A read that fails returns the configuration as it came.
StateResult ReadDataSource(const DataSource& data_source, const Block& schema,
                           const ContextPtr& ctx, const std::any& meta, const Value& config);

struct ImportResult {
  std::vector<Value> states;
  Diagnostics diags;
};
ImportResult ImportResource(const Resource& resource, const Block& schema, const ContextPtr& ctx,
                            const std::any& meta, const std::string& id);

// Decodes the stored JSON state with the current schema: stale attributes are dropped,
// missing ones become null and missing blocks empty.
StateResult UpgradeState(const Block& schema, std::string_view raw_json);

// Turns null lists and sets of blocks into empty ones, as the host requires of every
// object it is given.
Value NormalizeBlocks(const Block& schema, const Value& v);

}  // namespace tfplugin::server
