#include "tfhost/host.h"

#include "tfhost/host_wire.h"

#include "tfplugin/json_codec.h"
#include "tfplugin/msgpack_codec.h"

namespace tfhost {

using tfplugin::Type;
using tfplugin::Value;

namespace {

constexpr auto kCallTimeout = std::chrono::minutes(2);

Action ActionOf(const Value& prior, const Value& planned, bool replace) {
  if (prior.IsNull() && planned.IsNull()) return Action::NoOp;
  if (prior.IsNull()) return Action::Create;
  if (planned.IsNull()) return Action::Delete;
  if (replace) return Action::Replace;
  return prior == planned ? Action::NoOp : Action::Update;
}

void CollectSensitive(const tfplugin5::Schema::Block& b, std::vector<std::string>& out) {
  for (const auto& a : b.attributes()) {
    if (a.sensitive()) out.push_back(a.name());
  }
}

// The path of a requires_replace entry, when it names a top-level attribute.
std::string FirstAttr(const tfplugin5::AttributePath& p) {
  if (p.steps_size() == 0 ||
      p.steps(0).selector_case() != tfplugin5::AttributePath::Step::kAttributeName) {
    return {};
  }
  return p.steps(0).attribute_name();
}

}  // namespace

bool HasError(const Diags& diags) {
  for (const auto& d : diags) {
    if (d.error) return true;
  }
  return false;
}

std::string ToString(const Diags& diags) {
  std::string s;
  for (const auto& d : diags) {
    s += d.error ? "Error: " : "Warning: ";
    s += d.summary;
    if (!d.detail.empty()) s += ": " + d.detail;
    if (!d.path.empty()) s += " (at " + d.path + ")";
    s += "\n";
  }
  return s;
}

const char* ActionName(Action a) {
  switch (a) {
    case Action::NoOp:
      return "no-op";
    case Action::Create:
      return "create";
    case Action::Update:
      return "update";
    case Action::Replace:
      return "replace";
    case Action::Delete:
      return "delete";
  }
  return "?";
}

Result<std::unique_ptr<Host>> Host::Launch(const LaunchOptions& options) {
  auto plugin = Plugin::Launch(options);
  if (!plugin) return tfplugin::MakeUnexpected(plugin.error());
  auto host = std::unique_ptr<Host>(new Host());
  host->plugin_ = std::move(*plugin);
  Diags d = host->LoadSchema();
  if (HasError(d)) return tfplugin::MakeUnexpected("GetSchema failed: " + ToString(d));
  return host;
}

void Host::CallDone::operator()(grpc::ClientContext* context) const {
  {
    std::lock_guard<std::mutex> lock(host->mu_);
    host->calls_.erase(context);
  }
  delete context;
}

Host::CallContext Host::Ctx() {
  auto* context = new grpc::ClientContext();
  context->set_deadline(std::chrono::system_clock::now() + kCallTimeout);
  std::lock_guard<std::mutex> lock(mu_);
  // After an interrupt every call ends at once, also one that is only about to start.
  if (interrupted_) context->TryCancel();
  calls_.insert(context);
  return CallContext(context, CallDone{this});
}

void Host::Interrupt() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    interrupted_ = true;
    for (grpc::ClientContext* context : calls_) context->TryCancel();
  }
  // Then the provider is asked to stop what it is doing, as Terraform asks on Ctrl-C.
  auto context = std::make_unique<grpc::ClientContext>();
  context->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
  tfplugin5::Stop::Request req;
  tfplugin5::Stop::Response resp;
  (void)plugin_->provider().Stop(context.get(), req, &resp);
}

bool Host::Interrupted() const {
  std::lock_guard<std::mutex> lock(mu_);
  return interrupted_;
}

void Host::Violation(const std::string& what, const Violations& v) {
  if (v.empty()) return;
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& x : v) violations_.push_back(what + ": " + x);
}

Violations Host::violations() const {
  std::lock_guard<std::mutex> lock(mu_);
  return violations_;
}

void Host::ClearViolations() {
  std::lock_guard<std::mutex> lock(mu_);
  violations_.clear();
}

const ResourceSchema* Host::Schema(const std::string& type) const {
  auto it = resources_.find(type);
  return it == resources_.end() ? nullptr : &it->second;
}

const ResourceSchema* Host::SchemaOrViolation(const std::string& type) {
  const ResourceSchema* s = Schema(type);
  if (!s) Violation(type, {"resource type not in the provider's schema"});
  return s;
}

std::vector<std::string> Host::ResourceTypes() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : resources_) out.push_back(k);
  return out;
}

Diags Host::LoadSchema() {
  tfplugin5::GetProviderSchema::Request req;
  tfplugin5::GetProviderSchema::Response resp;
  auto ctx = Ctx();
  grpc::Status s = plugin_->provider().GetSchema(ctx.get(), req, &resp);
  if (!s.ok()) return RpcFailure("GetSchema", s);
  Violations bad;
  Diags diags = FromProto(resp.diagnostics(), bad);
  if (!resp.has_provider() || !resp.provider().has_block())
    bad.push_back("missing provider schema");
  provider_schema_.block = ParseBlock(resp.provider().block(), "provider", bad);
  provider_schema_.type = provider_schema_.block.ObjectType();
  CollectSensitive(resp.provider().block(), provider_schema_.sensitive);
  resources_.clear();
  for (const auto& [name, schema] : resp.resource_schemas()) {
    if (!schema.has_block()) bad.push_back(name + ": schema without block");
    if (schema.version() < 0) bad.push_back(name + ": negative schema version");
    ResourceSchema rs;
    rs.version = schema.version();
    rs.block = ParseBlock(schema.block(), name, bad);
    rs.type = rs.block.ObjectType();
    CollectSensitive(schema.block(), rs.sensitive);
    resources_.emplace(name, std::move(rs));
  }
  data_sources_.clear();
  for (const auto& [name, schema] : resp.data_source_schemas()) {
    if (!schema.has_block()) bad.push_back(name + ": data source schema without block");
    ResourceSchema ds;
    ds.block = ParseBlock(schema.block(), name, bad);
    ds.type = ds.block.ObjectType();
    CollectSensitive(schema.block(), ds.sensitive);
    data_sources_.emplace(name, std::move(ds));
  }
  Violation("GetSchema", bad);
  return diags;
}

Result<Value> Host::ConfigValue(const std::string& type, const nlohmann::json& config) {
  const ResourceSchema* s = Schema(type);
  if (!s) return tfplugin::MakeUnexpected("unknown resource type " + type);
  return ConfigValueFor(*s, config);
}

Result<Value> Host::ConfigValueFor(const ResourceSchema& schema, const nlohmann::json& config) {
  const ResourceSchema* s = &schema;
  auto v = tfplugin::json_codec::Decode(config.dump(), s->type);
  if (!v) return tfplugin::MakeUnexpected(v.error());
  // Blocks the configuration leaves out are empty, as in the host's own decoding.
  Value out = *v;
  for (const auto& [name, b] : s->block.blocks) {
    Value cur = *out.Attr(name);
    if (cur.IsNull() && b.nesting == tfplugin5::Schema::NestedBlock::SET) {
      out.SetAttr(name, Value::SetOf(cur.type().Elem(), {}));
    } else if (cur.IsNull() && b.nesting == tfplugin5::Schema::NestedBlock::LIST) {
      out.SetAttr(name, Value::ListOf(cur.type().Elem(), {}));
    }
  }
  return out;
}

Result<Value> Host::ProviderConfigValue(const nlohmann::json& config) {
  auto v = tfplugin::json_codec::Decode(config.dump(), provider_schema_.type);
  if (!v) return tfplugin::MakeUnexpected(v.error());
  return *v;
}

Diags Host::ValidateProvider(const Value& config) {
  tfplugin5::PrepareProviderConfig::Request req;
  tfplugin5::PrepareProviderConfig::Response resp;
  *req.mutable_config() = Encode(config);
  auto ctx = Ctx();
  grpc::Status s = plugin_->provider().PrepareProviderConfig(ctx.get(), req, &resp);
  if (!s.ok()) return RpcFailure("PrepareProviderConfig", s);
  Violations bad;
  Diags d = FromProto(resp.diagnostics(), bad);
  Violation("PrepareProviderConfig", bad);
  return d;
}

Diags Host::Configure(const Value& config) {
  tfplugin5::Configure::Request req;
  tfplugin5::Configure::Response resp;
  req.set_terraform_version("1.14.0");
  *req.mutable_config() = Encode(config);
  auto ctx = Ctx();
  grpc::Status s = plugin_->provider().Configure(ctx.get(), req, &resp);
  if (!s.ok()) return RpcFailure("Configure", s);
  Violations bad;
  Diags d = FromProto(resp.diagnostics(), bad);
  Violation("Configure", bad);
  return d;
}

Diags Host::Validate(const std::string& type, const Value& config) {
  tfplugin5::ValidateResourceTypeConfig::Request req;
  tfplugin5::ValidateResourceTypeConfig::Response resp;
  req.set_type_name(type);
  *req.mutable_config() = Encode(config);
  auto ctx = Ctx();
  grpc::Status s = plugin_->provider().ValidateResourceTypeConfig(ctx.get(), req, &resp);
  if (!s.ok()) return RpcFailure("ValidateResourceTypeConfig", s);
  Violations bad;
  Diags d = FromProto(resp.diagnostics(), bad);
  Violation("ValidateResourceTypeConfig", bad);
  return d;
}

Host::PlanResult Host::Plan(const std::string& type, const Value& prior, const Value& config,
                            const std::string& prior_private) {
  PlanResult r;
  const ResourceSchema* rs = SchemaOrViolation(type);
  if (!rs) return r;
  Value proposed = ProposedNew(rs->block, prior, config);
  tfplugin5::PlanResourceChange::Request req;
  tfplugin5::PlanResourceChange::Response resp;
  req.set_type_name(type);
  *req.mutable_prior_state() = Encode(prior);
  *req.mutable_proposed_new_state() = Encode(proposed);
  *req.mutable_config() = Encode(config);
  req.set_prior_private(prior_private);
  auto ctx = Ctx();
  grpc::Status s = plugin_->provider().PlanResourceChange(ctx.get(), req, &resp);
  if (!s.ok()) {
    r.diags = RpcFailure("PlanResourceChange", s);
    return r;
  }
  Violations bad;
  r.diags = FromProto(resp.diagnostics(), bad);
  if (resp.legacy_type_system()) bad.push_back("legacy_type_system set");
  r.planned_private = resp.planned_private();
  if (HasError(r.diags)) {
    Violation("PlanResourceChange " + type, bad);
    return r;
  }
  auto planned = tfplugin::msgpack_codec::Decode(resp.planned_state().msgpack(), rs->type);
  if (!planned) {
    bad.push_back("planned state does not decode: " + planned.error());
    Violation("PlanResourceChange " + type, bad);
    return r;
  }
  r.planned = *planned;
  for (const auto& v : CheckPlanValid(rs->block, prior, config, r.planned)) bad.push_back(v);
  bool replace = false;
  for (const auto& p : resp.requires_replace()) {
    std::string name = FirstAttr(p);
    r.requires_replace.push_back(PathText(p));
    if (name.empty() || prior.IsNull()) continue;
    auto before = prior.Attr(name);
    auto after = r.planned.Attr(name);
    if (!before || !after) {
      bad.push_back("requires_replace names " + PathText(p) + ", which exists in neither value");
      continue;
    }
    if (*before != *after || !after->IsWhollyKnown()) replace = true;
  }
  r.action = ActionOf(prior, r.planned, replace);
  Violation("PlanResourceChange " + type, bad);
  return r;
}

Host::StateResult Host::Apply(const std::string& type, const Value& prior, const Value& planned,
                              const Value& config, const std::string& planned_private) {
  StateResult r;
  const ResourceSchema* rs = SchemaOrViolation(type);
  if (!rs) return r;
  tfplugin5::ApplyResourceChange::Request req;
  tfplugin5::ApplyResourceChange::Response resp;
  req.set_type_name(type);
  *req.mutable_prior_state() = Encode(prior);
  *req.mutable_planned_state() = Encode(planned);
  *req.mutable_config() = Encode(config);
  req.set_planned_private(planned_private);
  auto ctx = Ctx();
  grpc::Status s = plugin_->provider().ApplyResourceChange(ctx.get(), req, &resp);
  if (!s.ok()) {
    r.diags = RpcFailure("ApplyResourceChange", s);
    r.state = prior;
    return r;
  }
  Violations bad;
  r.diags = FromProto(resp.diagnostics(), bad);
  if (resp.legacy_type_system()) bad.push_back("legacy_type_system set");
  r.private_data = resp.private_();
  auto state = tfplugin::msgpack_codec::Decode(resp.new_state().msgpack(), rs->type);
  if (!state) {
    bad.push_back("new state does not decode: " + state.error());
    r.state = prior;
  } else {
    r.state = *state;
    // After an error the host keeps whatever came back, without the consistency rules.
    if (!HasError(r.diags)) {
      for (const auto& v : CheckApplyConsistent(rs->block, planned, r.state)) bad.push_back(v);
    } else {
      for (const auto& v : CheckWhollyKnown(r.state, "new state")) bad.push_back(v);
    }
  }
  Violation("ApplyResourceChange " + type, bad);
  return r;
}

Host::StateResult Host::Read(const std::string& type, const Value& current,
                             const std::string& private_data) {
  StateResult r;
  const ResourceSchema* rs = SchemaOrViolation(type);
  if (!rs) return r;
  tfplugin5::ReadResource::Request req;
  tfplugin5::ReadResource::Response resp;
  req.set_type_name(type);
  *req.mutable_current_state() = Encode(current);
  req.set_private_(private_data);
  auto ctx = Ctx();
  grpc::Status s = plugin_->provider().ReadResource(ctx.get(), req, &resp);
  if (!s.ok()) {
    r.diags = RpcFailure("ReadResource", s);
    r.state = current;
    return r;
  }
  Violations bad;
  r.diags = FromProto(resp.diagnostics(), bad);
  r.private_data = resp.private_();
  if (resp.private_() != private_data) bad.push_back("private data not echoed");
  auto state = tfplugin::msgpack_codec::Decode(resp.new_state().msgpack(), rs->type);
  if (!state) {
    bad.push_back("new state does not decode: " + state.error());
    r.state = current;
  } else {
    r.state = *state;
    for (const auto& v : CheckWhollyKnown(r.state, "read state")) bad.push_back(v);
  }
  Violation("ReadResource " + type, bad);
  return r;
}

Host::StateResult Host::Upgrade(const std::string& type, const std::string& raw_json,
                                int64_t version) {
  StateResult r;
  const ResourceSchema* rs = SchemaOrViolation(type);
  if (!rs) return r;
  tfplugin5::UpgradeResourceState::Request req;
  tfplugin5::UpgradeResourceState::Response resp;
  req.set_type_name(type);
  req.set_version(version);
  req.mutable_raw_state()->set_json(raw_json);
  auto ctx = Ctx();
  grpc::Status s = plugin_->provider().UpgradeResourceState(ctx.get(), req, &resp);
  if (!s.ok()) {
    r.diags = RpcFailure("UpgradeResourceState", s);
    return r;
  }
  Violations bad;
  r.diags = FromProto(resp.diagnostics(), bad);
  if (!HasError(r.diags)) {
    auto state = tfplugin::msgpack_codec::Decode(resp.upgraded_state().msgpack(), rs->type);
    if (!state) {
      bad.push_back("upgraded state does not decode: " + state.error());
    } else {
      r.state = *state;
      if (r.state.IsNull())
        bad.push_back("upgraded state is null: the instance's data would be lost");
      for (const auto& v : CheckWhollyKnown(r.state, "upgraded state")) bad.push_back(v);
    }
  }
  Violation("UpgradeResourceState " + type, bad);
  return r;
}

Host::StateResult Host::Import(const std::string& type, const std::string& id) {
  StateResult r;
  const ResourceSchema* rs = SchemaOrViolation(type);
  if (!rs) return r;
  tfplugin5::ImportResourceState::Request req;
  tfplugin5::ImportResourceState::Response resp;
  req.set_type_name(type);
  req.set_id(id);
  auto ctx = Ctx();
  grpc::Status s = plugin_->provider().ImportResourceState(ctx.get(), req, &resp);
  if (!s.ok()) {
    r.diags = RpcFailure("ImportResourceState", s);
    return r;
  }
  Violations bad;
  r.diags = FromProto(resp.diagnostics(), bad);
  if (HasError(r.diags)) {
    Violation("ImportResourceState " + type, bad);
    return r;
  }
  if (resp.imported_resources_size() == 0) {
    r.diags.push_back({true, "Import returned no resources", "", ""});
  } else if (resp.imported_resources_size() > 1) {
    r.diags.push_back({true, "Multiple import states not supported", "", ""});
  } else {
    const auto& ir = resp.imported_resources(0);
    if (ir.type_name() != type)
      bad.push_back("imported resource has type_name \"" + ir.type_name() + "\"");
    auto state = tfplugin::msgpack_codec::Decode(ir.state().msgpack(), rs->type);
    if (!state) {
      bad.push_back("imported state does not decode: " + state.error());
    } else if (state->IsNull()) {
      r.diags.push_back({true, "Import returned null resource", "", ""});
    } else {
      r.state = *state;
      r.private_data = ir.private_();
    }
  }
  Violation("ImportResourceState " + type, bad);
  return r;
}

Diags Host::Stop() {
  tfplugin5::Stop::Request req;
  tfplugin5::Stop::Response resp;
  auto ctx = Ctx();
  grpc::Status s = plugin_->provider().Stop(ctx.get(), req, &resp);
  if (!s.ok()) return RpcFailure("Stop", s);
  if (!resp.error().empty()) return {{true, "Stop failed", resp.error(), ""}};
  return {};
}

Host::Outcome Host::Refresh(const std::string& type, const Value& state) {
  Outcome o;
  o.state = state;
  if (state.IsNull()) return o;
  StateResult r = Read(type, state);
  o.diags = r.diags;
  if (!HasError(r.diags)) o.state = r.state;
  return o;
}

Host::Outcome Host::PlanOnly(const std::string& type, const Value& state, const Value& config) {
  Outcome o = Refresh(type, state);
  if (HasError(o.diags)) return o;
  Diags v = Validate(type, config);
  o.diags.insert(o.diags.end(), v.begin(), v.end());
  if (HasError(v)) return o;
  PlanResult p = Plan(type, o.state, config);
  o.diags.insert(o.diags.end(), p.diags.begin(), p.diags.end());
  o.action = p.action;
  return o;
}

Host::Outcome Host::ApplyConfig(const std::string& type, const Value& state, const Value& config) {
  Outcome o = Refresh(type, state);
  if (HasError(o.diags)) return o;
  Diags v = Validate(type, config);
  o.diags.insert(o.diags.end(), v.begin(), v.end());
  if (HasError(v)) return o;
  PlanResult first = Plan(type, o.state, config);
  o.diags.insert(o.diags.end(), first.diags.begin(), first.diags.end());
  o.action = first.action;
  if (HasError(first.diags) || first.action == Action::NoOp) return o;

  Value prior = o.state;
  if (first.action == Action::Replace) {
    StateResult del = Apply(type, prior, Value::Null(prior.type()), Value::Null(prior.type()));
    o.diags.insert(o.diags.end(), del.diags.begin(), del.diags.end());
    if (HasError(del.diags)) {
      o.state = del.state;
      return o;
    }
    if (!del.state.IsNull())
      Violation("ApplyResourceChange " + type, {"destroy returned an object"});
    prior = Value::Null(prior.type());
    first = Plan(type, prior, config);
    o.diags.insert(o.diags.end(), first.diags.begin(), first.diags.end());
    if (HasError(first.diags)) {
      o.state = prior;
      return o;
    }
  }
  // Apply plans again with the configuration it now knows in full; the answer must keep
  // every value the first plan knew.
  PlanResult final_plan = Plan(type, prior, config, first.planned_private);
  o.diags.insert(o.diags.end(), final_plan.diags.begin(), final_plan.diags.end());
  if (HasError(final_plan.diags)) return o;
  Violation("PlanResourceChange " + type + " (final)",
            CheckPlansConsistent(first.planned, final_plan.planned));
  StateResult applied = Apply(type, prior, final_plan.planned, config, final_plan.planned_private);
  o.diags.insert(o.diags.end(), applied.diags.begin(), applied.diags.end());
  o.state = applied.state;
  return o;
}

Host::Outcome Host::Destroy(const std::string& type, const Value& state) {
  Outcome o = Refresh(type, state);
  if (HasError(o.diags) || o.state.IsNull()) return o;
  o.action = Action::Delete;
  StateResult del = Apply(type, o.state, Value::Null(o.state.type()), Value::Null(o.state.type()));
  o.diags.insert(o.diags.end(), del.diags.begin(), del.diags.end());
  o.state = del.state;
  if (!HasError(del.diags) && !del.state.IsNull())
    Violation("ApplyResourceChange " + type, {"destroy returned an object"});
  return o;
}

Host::Outcome Host::ImportResource(const std::string& type, const std::string& id) {
  Outcome o;
  StateResult imp = Import(type, id);
  o.diags = imp.diags;
  if (HasError(imp.diags)) return o;
  StateResult read = Read(type, imp.state, imp.private_data);
  o.diags.insert(o.diags.end(), read.diags.begin(), read.diags.end());
  if (HasError(read.diags)) return o;
  if (read.state.IsNull()) {
    o.diags.push_back({true, "Cannot import non-existent remote object", "", ""});
    return o;
  }
  o.state = read.state;
  o.action = Action::Create;
  return o;
}

}  // namespace tfhost
