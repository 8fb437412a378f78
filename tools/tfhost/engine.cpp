/*
 * Runs plan, apply, destroy and import against one provider process and keeps the resulting
 * objects in a JSON state file. A Run carries one command from start to end. Prepare loads the
 * configuration, variables and state, launches and configures the provider, and upgrades the
 * stored objects. Planning refreshes each resource, asks the provider for a plan, and publishes
 * planned objects in objects_ so that later references resolve. Apply keeps the refreshed state,
 * destroys dependents first, then creates and updates in plan order, writing the file after each
 * step. Finish gathers diagnostics and protocol violations and shuts the provider down, while
 * RunInterrupt lets another thread interrupt or kill that provider.
 */
#include "tfhost/engine.h"

#include <signal.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "tfhost/launcher.h"
#include "tfhost/plan_printer.h"
#include "tfplugin/json_codec.h"
#include "tfplugin/serve/handshake.h"

namespace tfhost {

using nlohmann::json;
using tfplugin::MakeUnexpected;
using tfplugin::Type;
using tfplugin::Value;

namespace {

// ReadStateFile rejects any document whose "format" differs from this or whose "version" is not
// exactly kStateVersion.
constexpr char kStateFormat[] = "tfhost-state";
constexpr int kStateVersion = 1;

// ---- The state file -----------------------------------------------------------------------

Result<StoredResource> ResourceFromJson(const json& j) {
  // Only type, name and attributes are required. schema_version defaults to 0, and private data,
  // sensitive_attributes and dependencies default to empty. A field of the wrong JSON type throws
  // json::exception, which ReadStateFile's catch reports as a malformed file.
  if (!j.is_object() || !j.contains("type") || !j.contains("name") || !j.contains("attributes")) {
    return MakeUnexpected(std::string("a resource needs type, name and attributes"));
  }
  StoredResource r;
  r.address = {j.at("type").get<std::string>(), j.at("name").get<std::string>()};
  r.schema_version = j.value("schema_version", int64_t{0});
  r.attributes = j.at("attributes");
  // Private data is kept base64-encoded in the file. A decoding failure rejects the resource and
  // names its address.
  auto priv = DecodeRawStdBase64(j.value("private", std::string()));
  if (!priv) return MakeUnexpected(r.address.ToString() + ": private data: " + priv.error());
  r.private_data = *priv;
  for (const auto& p : j.value("sensitive_attributes", json::array())) {
    r.sensitive_paths.insert(p.get<std::string>());
  }
  for (const auto& d : j.value("dependencies", json::array())) {
    // Dependencies are stored as "TYPE.NAME" strings and parsed back. One that does not parse
    // rejects the whole file.
    auto addr = ParseAddress(d.get<std::string>());
    if (!addr) return MakeUnexpected(r.address.ToString() + ": bad dependency " + d.dump());
    r.dependencies.insert(*addr);
  }
  return r;
}

// The inverse of ResourceFromJson, with keys in a fixed order. Both lists come out sorted because
// std::set iterates in order.
nlohmann::ordered_json ResourceToJson(const StoredResource& r) {
  json deps = json::array(), sensitive = json::array();
  for (const auto& d : r.dependencies) deps.push_back(d.ToString());
  for (const auto& p : r.sensitive_paths) sensitive.push_back(p);
  return {{"type", r.address.type},
          {"name", r.address.name},
          {"schema_version", r.schema_version},
          {"attributes", r.attributes},
          {"sensitive_attributes", sensitive},
          {"private", tfplugin::serve::RawStdBase64(r.private_data)},
          {"dependencies", deps}};
}

}  // namespace

// A missing file is not an error: it yields an empty StateFile with serial 0, so a first run
// starts from nothing. A file that exists but cannot be opened, is not JSON, has the wrong format
// or version, holds a bad resource or repeats an address is an error naming the path.
Result<StateFile> ReadStateFile(const std::filesystem::path& path) {
  StateFile state;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Existence is checked only after opening fails, which separates an absent file from an
    // unreadable one.
    if (!std::filesystem::exists(path)) return state;
    return MakeUnexpected("cannot read the state file " + path.string());
  }
  std::stringstream text;
  text << in.rdbuf();
  json doc;
  try {
    doc = json::parse(text.str());
    if (doc.value("format", std::string()) != kStateFormat) {
      return MakeUnexpected(path.string() + " is not a state file of this tool");
    }
    if (doc.value("version", 0) != kStateVersion) {
      return MakeUnexpected(path.string() + ": unsupported state version " +
                            doc.value("version", json()).dump());
    }
    state.serial = doc.value("serial", int64_t{0});
    for (const auto& j : doc.value("resources", json::array())) {
      auto r = ResourceFromJson(j);
      if (!r) return MakeUnexpected(path.string() + ": " + r.error());
      // The state is keyed by address, and emplace would silently keep the first of two entries,
      // so a repeated address fails instead.
      if (state.resources.count(r->address)) {
        return MakeUnexpected(path.string() + ": " + r->address.ToString() + " appears twice");
      }
      state.resources.emplace(r->address, std::move(*r));
    }
    json outputs = doc.value("outputs", json::object());
    for (const auto& [name, o] : outputs.items()) {
      // at() throws for a missing value or type, which the catch reports as malformed. The type is
      // kept as its JSON text, and sensitive defaults to false.
      state.outputs[name] = {o.at("value"), o.at("type").dump(), o.value("sensitive", false)};
    }
  } catch (const json::exception& e) {
    return MakeUnexpected(path.string() + ": malformed state file: " + e.what());
  }
  return state;
}

// Writes to a sibling temporary file named after the process id, then renames it over the target.
// The old file is therefore replaced in one step rather than truncated and rewritten. When the
// rename fails, the temporary file is removed and the error names the target.
Result<void> WriteStateFile(const std::filesystem::path& path, const StateFile& state) {
  // Written in a fixed key order, so that a person finds the header first.
  using ordered = nlohmann::ordered_json;
  ordered resources = ordered::array(), outputs = ordered::object();
  for (const auto& [addr, r] : state.resources) resources.push_back(ResourceToJson(r));
  for (const auto& [name, o] : state.outputs) {
    // o.type holds the type as JSON text, the form ReadStateFile keeps, so it is parsed back to be
    // written as JSON rather than as a quoted string.
    outputs[name] = {{"value", o.value}, {"type", json::parse(o.type)}, {"sensitive", o.sensitive}};
  }
  ordered doc = {{"format", kStateFormat},
                 {"version", kStateVersion},
                 {"serial", state.serial},
                 {"resources", resources},
                 {"outputs", outputs}};
  std::string text = doc.dump(2) + "\n";
  std::filesystem::path tmp = path;
  tmp += ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing before the check makes a failed write show in the stream state. The stream closes
    // at the end of the block, before the rename.
    out.flush();
    if (!out) return MakeUnexpected("cannot write " + tmp.string());
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return MakeUnexpected("cannot replace " + path.string() + ": " + ec.message());
  }
  return {};
}

namespace {

// ---- One run ----------------------------------------------------------------------------------

Diag Error(std::string summary, std::string detail = {}, std::string path = {}) {
  return {true, std::move(summary), std::move(detail), std::move(path)};
}

// The object's "id" attribute, but only when the object and the id are both known, non-null, and
// the id is a string. Otherwise it returns empty and IdSuffix prints nothing. For example, id
// "d-42" gives " [id=d-42]".
std::string IdOf(const Value& v) {
  if (v.IsNull() || !v.IsKnown()) return "";
  auto id = v.Attr("id");
  if (!id || id->IsNull() || !id->IsKnown() || id->type() != Type::String()) return "";
  return id->AsString();
}

std::string IdSuffix(const Value& v) {
  std::string id = IdOf(v);
  return id.empty() ? "" : " [id=" + id + "]";
}

// Whole seconds since `since`, truncated. Under a minute this is "Ns", otherwise minutes and
// seconds: 125 s gives "2m5s".
std::string Elapsed(std::chrono::steady_clock::time_point since) {
  auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since)
          .count();
  if (s < 60) return std::to_string(s) + "s";
  return std::to_string(s / 60) + "m" + std::to_string(s % 60) + "s";
}

// The top-level attribute a requires_replace path starts with.
std::string TopAttribute(const std::string& path) {
  // Cuts at the first '.' or '['. "contacts.admin" and "tags[0]" give "contacts" and "tags". With
  // neither character, find returns npos and substr takes the whole path.
  return path.substr(0, path.find_first_of(".["));
}

// One resource's plan as the run keeps it, from planning through printing to applying.
struct Planned {
  Address address;
  const ResourceSchema* schema = nullptr;
  Action action = Action::NoOp;
  Value prior;  // refreshed; null when there is none
  std::string prior_private;
  Value planned;  // null for a deletion; for a replacement, the object as created
  std::string planned_private;
  // Top-level attribute names from the provider's requires_replace paths, handed to the plan
  // printer.
  std::set<std::string> forces_replacement;
  std::set<std::string> sensitive_paths;  // from the configuration, or the state for deletions
  std::set<Address> dependencies;
  // True only for resources planned from configuration. Deletions of resources found only in the
  // state leave it false; PrintPlanText uses it for its reason text and Apply to publish unchanged
  // objects.
  bool configured = false;
};

// Members are used in order: Prepare, then PlanConfigured or PlanDestroy, then PlanOutputs, then
// printing and Apply, and Finish last. Each step returns false on failure after pushing its
// diagnostics to diags_.
class Run {
 public:
  Run(const EngineOptions& options, std::ostream& out) : opts_(options), out_(out) {}

  // Configuration, variables, state, provider started and configured, states upgraded.
  bool Prepare();
  // Refresh and plan everything, as `terraform plan` does.
  bool PlanConfigured();
  // Refresh everything in the state and plan its deletion.
  bool PlanDestroy();
  bool PlanOutputs(bool destroying);
  void PrintPlanText(bool destroying);
  bool HasChanges() const;
  bool Apply(bool destroying);
  bool Import(const std::string& address, const std::string& id);
  void PrintSummary(bool destroying);
  RunResult Finish();

 private:
  // Resolves resource references from objects_. It returns null for a resource that has not been
  // published there, which covers deletions and resources not yet planned.
  const ResourceObject* Object(const Address& a) const {
    auto it = objects_.find(a);
    return it == objects_.end() ? nullptr : &it->second;
  }
  Scope MakeScope() const {
    // The lambda captures this, so a Scope must not outlive its Run.
    return Scope{&vars_, [this](const Address& a) { return Object(a); }};
  }
  std::set<std::string> AllSensitive(const Planned& p) const {
    // The union of the paths marked by evaluation (or by the state, for deletions) and the
    // schema's own sensitive attributes.
    std::set<std::string> s = p.sensitive_paths;
    s.insert(p.schema->sensitive.begin(), p.schema->sensitive.end());
    return s;
  }
  // Adds the provider's diagnostics for a resource; false when one is an error.
  bool Report(const Diags& diags, const Address& addr) {
    for (auto d : diags) {
      // Prefixes each path with the address: path "name" on zarvo_domain.demo becomes
      // "zarvo_domain.demo.name", and an empty path becomes the bare address. Warnings are kept
      // too; only an error makes the result false.
      d.path = addr.ToString() + (d.path.empty() ? "" : "." + d.path);
      diags_.push_back(std::move(d));
    }
    return !HasError(diags);
  }
  bool Fail(std::string summary, std::string detail = {}, std::string path = {}) {
    diags_.push_back(Error(std::move(summary), std::move(detail), std::move(path)));
    // Always false, so callers can write `return Fail(...)`.
    return false;
  }
  bool ConfigureProvider();
  bool UpgradeStates();
  bool Refresh(const Address& addr, const ResourceSchema& schema);
  bool PlanResource(const ResourceConfig& rc);
  bool PlanDeletion(const StoredResource& stored);
  // Records an object in the state; a null value drops the resource.
  bool Record(const Address& addr, const Value& value, const std::string& private_data,
              const std::set<std::string>& sensitive, const std::set<Address>& deps);
  // Records and writes the file.
  bool Store(const Address& addr, const Value& value, const std::string& private_data,
             const std::set<std::string>& sensitive, const std::set<Address>& deps);
  bool Save();
  bool DestroyOne(const Planned& p);
  bool CreateOrUpdate(const Planned& p);
  bool StoreOutputs(bool destroying);

  // Held by reference: the options must outlive the Run.
  const EngineOptions& opts_;
  std::ostream& out_;
  Configuration config_;
  VariableValues vars_;
  StateFile state_;
  std::unique_ptr<Host> host_;
  std::map<Address, Value> current_;  // upgraded, then refreshed, then applied
  // The provider's private data by address, kept beside current_ and passed back on each read,
  // plan and apply.
  std::map<Address, std::string> private_;
  std::vector<Planned> planned_;  // in the order they were planned
  // What references see. It is filled at plan time with planned objects, which may hold unknowns.
  // After each create or update the applied object replaces the planned one.
  std::map<Address, ResourceObject> objects_;
  std::vector<OutputChange> output_changes_;
  // Evaluated outputs, set by PlanOutputs and evaluated again by StoreOutputs after apply.
  std::map<std::string, Marked> outputs_;
  Diags diags_;
  Violations violations_;
  // Counts of completed creations, updates and deletions for the summary.
  PlanCounts done_;
};

bool Run::Prepare() {
  auto config = LoadDirectory(opts_.dir);
  if (!config) return Fail("Invalid configuration", config.error());
  config_ = std::move(*config);
  // An env lookup in the options takes the place of the process environment.
  auto vars = ResolveVariables(config_, opts_.vars, opts_.env ? opts_.env : ProcessEnvironment());
  if (!vars) return Fail("Invalid variables", vars.error());
  vars_ = std::move(*vars);
  auto state = ReadStateFile(opts_.state_file);
  if (!state) return Fail("Failed to load state", state.error());
  state_ = std::move(*state);

  LaunchOptions launch;
  launch.executable = opts_.provider;
  auto host = Host::Launch(launch);
  if (!host) return Fail("Failed to start the provider", host.error());
  host_ = std::move(*host);
  // The interrupt is attached as soon as a host exists, so a signal reaches the provider during
  // the rest of setup as well.
  if (opts_.interrupt) opts_.interrupt->Attach(host_.get());
  // Every configured type must have a schema here. Later code dereferences host_->Schema(...) for
  // configured addresses without checking it again.
  for (const auto& [addr, rc] : config_.resources) {
    if (!host_->Schema(addr.type)) {
      return Fail("Invalid resource type",
                  "The provider does not support resource type " + addr.type + ".",
                  addr.ToString());
    }
  }
  // Stored objects are upgraded only after the provider has been configured successfully.
  return ConfigureProvider() && UpgradeStates();
}

bool Run::ConfigureProvider() {
  // The provider body may refer only to variables: this scope carries no resource lookup.
  Scope scope{&vars_, nullptr};
  auto config = EvaluateBody(config_.provider_body, host_->ProviderSchema().block, scope);
  // The diagnostic path, for example provider["zarvo"], or plain "provider" without a named block.
  std::string where =
      config_.provider_name.empty() ? "provider" : "provider[\"" + config_.provider_name + "\"]";
  if (!config) return Fail("Invalid provider configuration", config.error(), where);
  Diags d = host_->ValidateProvider(config->value);
  diags_.insert(diags_.end(), d.begin(), d.end());
  // Configure runs only when validation reported no error. Warnings from both calls are still kept
  // in diags_.
  if (HasError(d)) return false;
  d = host_->Configure(config->value);
  diags_.insert(diags_.end(), d.begin(), d.end());
  return !HasError(d);
}

// Each stored object is upgraded by the provider from its recorded schema_version. The result
// starts current_, and the private data carries over unchanged. The first stored type without a
// schema, or the first error, stops the loop.
bool Run::UpgradeStates() {
  for (const auto& [addr, stored] : state_.resources) {
    if (!host_->Schema(addr.type)) {
      return Fail(
          "Invalid resource type",
          "The state holds " + addr.ToString() + ", whose type the provider does not support.",
          addr.ToString());
    }
    Host::StateResult r =
        host_->Upgrade(addr.type, stored.attributes.dump(), stored.schema_version);
    if (!Report(r.diags, addr)) return false;
    current_[addr] = r.state;
    private_[addr] = stored.private_data;
  }
  return true;
}

// Three cases. A resource without a current_ entry is new: it gets a typed null and no provider
// call. One whose current value is null is left alone. Any other is read from the provider, and
// the result and private data replace the entry; a null read means the object is gone.
bool Run::Refresh(const Address& addr, const ResourceSchema& schema) {
  auto it = current_.find(addr);
  if (it == current_.end()) {
    current_.emplace(addr, Value::Null(schema.type));
    return true;
  }
  if (it->second.IsNull()) return true;
  out_ << addr.ToString() << ": Refreshing state..." << IdSuffix(it->second) << "\n";
  Host::StateResult r = host_->Read(addr.type, it->second, private_[addr]);
  if (!Report(r.diags, addr)) return false;
  it->second = r.state;
  private_[addr] = r.private_data;
  return true;
}

// Must run in dependency order: evaluating the body reads objects_ for every resource it refers
// to, and those entries exist only once their own PlanResource has run.
bool Run::PlanResource(const ResourceConfig& rc) {
  const Address& addr = rc.address;
  const ResourceSchema* schema = host_->Schema(addr.type);
  if (!Refresh(addr, *schema)) return false;
  Planned p;
  p.address = addr;
  p.schema = schema;
  p.prior = current_.at(addr);
  p.prior_private = private_[addr];
  p.dependencies = rc.dependencies;
  p.configured = true;
  auto config = EvaluateBody(rc.body, schema->block, MakeScope());
  if (!config) return Fail("Invalid resource configuration", config.error(), addr.ToString());
  p.sensitive_paths = config->sensitive_paths;
  if (!Report(host_->Validate(addr.type, config->value), addr)) return false;
  Host::PlanResult plan = host_->Plan(addr.type, p.prior, config->value, p.prior_private);
  if (!Report(plan.diags, addr)) return false;
  p.action = plan.action;
  p.planned = plan.planned;
  p.planned_private = plan.planned_private;
  // Reduced to top-level names, so "contacts.admin" and "contacts.tech" both count once as
  // "contacts".
  for (const auto& path : plan.requires_replace) p.forces_replacement.insert(TopAttribute(path));
  if (p.action == Action::Replace) {
    // The replacement is created from nothing: plan it so, as core does, so that what the
    // provider decides at creation shows as unknown.
    Host::PlanResult create = host_->Plan(addr.type, Value::Null(schema->type), config->value);
    if (!Report(create.diags, addr)) return false;
    p.planned = create.planned;
    p.planned_private = create.planned_private;
  }
  // Publishes the planned object and its sensitive paths so that resources planned later can refer
  // to this one.
  objects_[addr] = {p.planned, AllSensitive(p)};
  planned_.push_back(std::move(p));
  return true;
}

// Configured resources are planned in ApplyOrder, and a cycle fails with its error. Resources left
// only in the state are then planned for deletion in address order.
bool Run::PlanConfigured() {
  auto order = ApplyOrder(config_);
  if (!order) return Fail("Invalid configuration", order.error());
  for (const auto& addr : *order) {
    if (!PlanResource(config_.resources.at(addr))) return false;
  }
  for (const auto& [addr, stored] : state_.resources) {
    if (!config_.resources.count(addr) && !PlanDeletion(stored)) return false;
  }
  return true;
}

bool Run::PlanDestroy() {
  // Every stored resource is planned for deletion whatever the configuration says. No body is
  // evaluated.
  for (const auto& [addr, stored] : state_.resources) {
    if (!PlanDeletion(stored)) return false;
  }
  return true;
}

bool Run::PlanDeletion(const StoredResource& stored) {
  const Address& addr = stored.address;
  const ResourceSchema* schema = host_->Schema(addr.type);
  if (!Refresh(addr, *schema)) return false;
  // A refresh that found nothing leaves nothing to plan. objects_ is not touched, and configured
  // stays false.
  if (current_.at(addr).IsNull()) return true;  // gone already
  Planned p;
  p.address = addr;
  p.schema = schema;
  p.action = Action::Delete;
  p.prior = current_.at(addr);
  p.prior_private = private_[addr];
  p.planned = Value::Null(schema->type);
  p.sensitive_paths = stored.sensitive_paths;
  // The state knows what the object depended on when it was written; the configuration,
  // when it still names the resource, may know more.
  p.dependencies = stored.dependencies;
  // The union of stored and configured dependencies, so Apply orders this deletion against either.
  if (auto it = config_.resources.find(addr); it != config_.resources.end()) {
    p.dependencies.insert(it->second.dependencies.begin(), it->second.dependencies.end());
  }
  planned_.push_back(std::move(p));
  return true;
}

// Yields nullopt when the stored type text or the value does not decode; callers treat that as
// having no earlier value.
std::optional<Value> DecodeOutput(const StoredOutput& o) {
  auto type = Type::FromJson(o.type);
  if (!type) return std::nullopt;
  auto v = tfplugin::json_codec::Decode(o.value.dump(), *type);
  if (!v) return std::nullopt;
  return *v;
}

bool Run::PlanOutputs(bool destroying) {
  outputs_.clear();
  output_changes_.clear();
  // A destroy evaluates no outputs, so every stored output is planned as removed.
  if (!destroying) {
    for (const auto& [name, oc] : config_.outputs) {
      auto m = EvaluateExpression(oc.value, MakeScope());
      if (!m) return Fail("Invalid output value", m.error(), "output." + name);
      // A value derived from something sensitive may reach an output only if the output is
      // declared sensitive. The mark then follows the declaration, so a declared-sensitive output
      // of a plain value is hidden too.
      if (m->sensitive && !oc.sensitive) {
        return Fail("Output refers to sensitive values",
                    "To reduce the risk of accidentally exporting sensitive data, any output\n"
                    "holding sensitive data must be marked so: add \"sensitive\": true to it.",
                    "output." + name);
      }
      m->sensitive = oc.sensitive;
      outputs_[name] = *m;
    }
  }
  for (const auto& [name, m] : outputs_) {
    auto stored = state_.outputs.find(name);
    std::optional<Value> before;
    if (stored != state_.outputs.end()) before = DecodeOutput(stored->second);
    // An output unchanged in value and sensitivity is skipped. A new output, or one whose stored
    // form does not decode (before is nullopt), counts as changed.
    if (before && *before == m.value && stored->second.sensitive == m.sensitive) continue;
    output_changes_.push_back({name, before, m.value, m.sensitive});
  }
  for (const auto& [name, o] : state_.outputs) {
    if (outputs_.count(name)) continue;
    auto before = DecodeOutput(o);
    // A removed output whose stored form cannot be decoded is shown with a null string as its
    // before value.
    if (!before) before = Value::Null(Type::String());
    output_changes_.push_back({name, before, std::nullopt, o.sensitive});
  }
  return true;
}

// Any output change counts, even when no resource acts.
bool Run::HasChanges() const {
  return !output_changes_.empty() ||
         std::any_of(planned_.begin(), planned_.end(),
                     [](const Planned& p) { return p.action != Action::NoOp; });
}

void Run::PrintPlanText(bool destroying) {
  std::vector<ResourceChange> changes;
  for (const auto& p : planned_) {
    // No-op resources are left out, and the rest are sorted by address, so the printed order does
    // not follow the plan order.
    if (p.action == Action::NoOp) continue;
    ResourceChange c;
    c.address = p.address;
    c.action = p.action;
    c.before = p.prior;
    c.after = p.planned;
    c.schema = &p.schema->block;
    c.sensitive_paths = AllSensitive(p);
    c.forces_replacement = p.forces_replacement;
    // The reason is added only outside a destroy, where a deletion of an unconfigured resource
    // needs explaining.
    if (!p.configured && !destroying) {
      c.reason = "because " + p.address.ToString() + " is not in configuration";
    }
    changes.push_back(std::move(c));
  }
  std::sort(changes.begin(), changes.end(),
            [](const ResourceChange& a, const ResourceChange& b) { return a.address < b.address; });
  PrintPlan(out_, changes, output_changes_, destroying);
}

bool Run::Save() {
  // The serial grows on every write. An apply writes after recording refreshes, after each
  // resource step and after the outputs: creating two resources adds 4.
  ++state_.serial;
  auto r = WriteStateFile(opts_.state_file, state_);
  if (!r) return Fail("Failed to save state", r.error());
  return true;
}

bool Run::Record(const Address& addr, const Value& value, const std::string& private_data,
                 const std::set<std::string>& sensitive, const std::set<Address>& deps) {
  // Changes current_, private_ and state_ in memory only; Store is what writes the file.
  current_[addr] = value;
  private_[addr] = private_data;
  if (value.IsNull()) {
    state_.resources.erase(addr);
    return true;
  }
  auto text = tfplugin::json_codec::Encode(value);
  if (!text) return Fail("Failed to save state", addr.ToString() + ": " + text.error());
  StoredResource& r = state_.resources[addr];
  r.address = addr;
  // The version comes from the provider's current schema, the one the upgraded and applied objects
  // follow.
  r.schema_version = host_->Schema(addr.type)->version;
  r.attributes = json::parse(*text);
  r.private_data = private_data;
  r.sensitive_paths = sensitive;
  r.dependencies = deps;
  return true;
}

bool Run::Store(const Address& addr, const Value& value, const std::string& private_data,
                const std::set<std::string>& sensitive, const std::set<Address>& deps) {
  return Record(addr, value, private_data, sensitive, deps) && Save();
}

bool Run::DestroyOne(const Planned& p) {
  const Address& addr = p.address;
  auto start = std::chrono::steady_clock::now();
  out_ << addr.ToString() << ": Destroying..." << IdSuffix(p.prior) << "\n";
  Value none = Value::Null(p.schema->type);
  // Both the planned object and the configuration are null, which asks the provider to delete.
  Host::StateResult r = host_->Apply(addr.type, p.prior, none, none, p.prior_private);
  if (!Report(r.diags, addr)) {
    // Whatever the provider says is left of the object stays in the state.
    Store(addr, r.state.IsNull() ? p.prior : r.state, r.private_data, p.sensitive_paths,
          p.dependencies);
    return false;
  }
  if (!r.state.IsNull()) {
    // A non-null answer is recorded as a violation, but the resource still leaves the state below.
    violations_.push_back("ApplyResourceChange " + addr.type + ": destroy returned an object");
  }
  if (!Store(addr, none, "", {}, {})) return false;
  out_ << addr.ToString() << ": Destruction complete after " << Elapsed(start) << "\n";
  ++done_.destroy;
  return true;
}

// Evaluates the body again, because objects_ now holds applied objects where the plan saw
// unknowns. It then plans again, checks the new plan against the first, applies it, stores the
// result and publishes it for later resources.
bool Run::CreateOrUpdate(const Planned& p) {
  const Address& addr = p.address;
  auto start = std::chrono::steady_clock::now();
  bool update = p.action == Action::Update;
  auto config = EvaluateBody(config_.resources.at(addr).body, p.schema->block, MakeScope());
  if (!config) return Fail("Invalid resource configuration", config.error(), addr.ToString());
  // Creation and replacement both plan from null. For a replacement, DestroyOne has already
  // removed the old object.
  Value prior = update ? p.prior : Value::Null(p.schema->type);
  std::string prior_private = update ? p.prior_private : "";
  out_ << addr.ToString() << (update ? ": Modifying..." + IdSuffix(prior) : ": Creating...")
       << "\n";
  // With every reference now known the provider plans again; what the first plan knew
  // must not change.
  Host::PlanResult final_plan = host_->Plan(addr.type, prior, config->value, prior_private);
  if (!Report(final_plan.diags, addr)) return false;
  for (const auto& v : CheckPlansConsistent(p.planned, final_plan.planned)) {
    violations_.push_back("PlanResourceChange " + addr.type + " (final): " + v);
  }
  Host::StateResult r =
      host_->Apply(addr.type, prior, final_plan.planned, config->value, final_plan.planned_private);
  if (!Report(r.diags, addr)) {
    // A partly created or updated object stays tracked so the next run can see it.
    Value keep = r.state.IsNull() && update ? prior : r.state;
    if (!keep.IsNull() && keep.IsWhollyKnown()) {
      Store(addr, keep, r.private_data, config->sensitive_paths, p.dependencies);
    }
    return false;
  }
  if (!Store(addr, r.state, r.private_data, config->sensitive_paths, p.dependencies)) return false;
  // Later resources re-evaluate against this applied object rather than the planned one.
  objects_[addr] = {r.state, AllSensitive(p)};
  out_ << addr.ToString()
       << (update ? ": Modifications complete after " : ": Creation complete after ")
       << Elapsed(start) << IdSuffix(r.state) << "\n";
  if (update) {
    ++done_.change;
  } else {
    ++done_.add;
  }
  return true;
}

bool Run::StoreOutputs(bool destroying) {
  // State outputs are rebuilt from nothing, so a destroy leaves none. Values are evaluated against
  // applied objects, and each type is stored as JSON text.
  state_.outputs.clear();
  if (!destroying) {
    outputs_.clear();
    for (const auto& [name, oc] : config_.outputs) {
      auto m = EvaluateExpression(oc.value, MakeScope());
      if (!m) return Fail("Invalid output value", m.error(), "output." + name);
      m->sensitive = oc.sensitive;
      auto text = tfplugin::json_codec::Encode(m->value);
      if (!text) return Fail("Invalid output value", text.error(), "output." + name);
      state_.outputs[name] = {json::parse(*text), m->value.type().ToJson(), oc.sensitive};
      outputs_[name] = *m;
    }
  }
  return Save();
}

bool Run::Apply(bool destroying) {
  // What the refresh found is kept, as an apply does, before anything changes.
  for (const auto& p : planned_) {
    if (p.prior.IsNull()) continue;
    if (!Record(p.address, p.prior, p.prior_private, p.sensitive_paths, p.dependencies)) {
      return false;
    }
  }
  // Resources whose refresh found nothing leave the state.
  for (const auto& [addr, value] : current_) {
    if (value.IsNull()) state_.resources.erase(addr);
  }
  if (!Save()) return false;
  bool acts = std::any_of(planned_.begin(), planned_.end(),
                          [](const Planned& p) { return p.action != Action::NoOp; });
  if (acts) out_ << "\n";

  // Destroy first, each dependent before what it depends on.
  std::map<Address, std::set<Address>> deps;
  std::map<Address, const Planned*> by_address;
  for (const auto& p : planned_) {
    by_address[p.address] = &p;
    if (p.action == Action::Delete || p.action == Action::Replace) deps[p.address] = p.dependencies;
  }
  auto order = TopologicalOrder(deps);
  if (!order) return Fail("Cannot order the deletions", order.error());
  for (auto it = order->rbegin(); it != order->rend(); ++it) {
    if (!DestroyOne(*by_address.at(*it))) return false;
  }

  // Then create and update in dependency order, which is the order of the plan.
  for (const auto& p : planned_) {
    // Unchanged configured resources publish their refreshed prior, so references to them see the
    // current object.
    if (p.configured && p.action == Action::NoOp) objects_[p.address] = {p.prior, AllSensitive(p)};
  }
  // planned_ holds configured resources in ApplyOrder, so each is created or updated after what it
  // depends on.
  for (const auto& p : planned_) {
    if (p.action != Action::Create && p.action != Action::Update && p.action != Action::Replace) {
      continue;
    }
    if (!CreateOrUpdate(p)) return false;
  }
  return StoreOutputs(destroying);
}

bool Run::Import(const std::string& address, const std::string& id) {
  auto addr = ParseAddress(address);
  if (!addr) {
    return Fail("Invalid address", "\"" + address + "\" is no resource address (TYPE.NAME).");
  }
  // The import target must be configured and not yet in the state.
  if (!config_.resources.count(*addr)) {
    return Fail("Configuration for import target does not exist",
                "The configuration for the given import target " + address +
                    " does not exist. All target instances must have an associated "
                    "configuration to be imported.");
  }
  if (state_.resources.count(*addr)) {
    return Fail("Resource already managed by Terraform",
                "Terraform is already managing a remote object for " + address +
                    ". To import to this address you must first remove the existing object "
                    "from the state.",
                address);
  }
  out_ << address << ": Importing from ID \"" << id << "\"...\n";
  Host::Outcome o = host_->ImportResource(addr->type, id);
  if (!Report(o.diags, *addr)) return false;
  out_ << address << ": Import prepared!\n  Prepared " << addr->type << " for import\n";
  out_ << address << ": Refreshing state..." << IdSuffix(o.state) << "\n";
  // The object ImportResource returned is stored as it came, without private data or sensitive
  // paths, taking the configured dependencies.
  if (!Store(*addr, o.state, "", {}, config_.resources.at(*addr).dependencies)) return false;
  out_ << "\nImport successful!\n\n"
          "The resources that were imported are shown above. These resources are now in\n"
          "your Terraform state and will henceforth be managed by Terraform.\n";
  return true;
}

void Run::PrintSummary(bool destroying) {
  // A destroy prints no outputs.
  if (destroying) {
    out_ << "\nDestroy complete! Resources: " << done_.destroy << " destroyed.\n";
    return;
  }
  out_ << "\nApply complete! Resources: " << done_.add << " added, " << done_.change << " changed, "
       << done_.destroy << " destroyed.\n";
  PrintOutputs(out_, outputs_);
}

RunResult Run::Finish() {
  RunResult r;
  r.diags = std::move(diags_);
  r.violations = std::move(violations_);
  // An interrupted run always ends with an error diagnostic, even if every step so far succeeded.
  if (opts_.interrupt && opts_.interrupt->Triggered()) {
    r.diags.push_back({true, "Execution halted",
                       "The run was interrupted; the state file holds what was done before.", ""});
  }
  if (host_) {
    // The interrupt is detached before shutdown, so a late signal no longer reaches this host.
    if (opts_.interrupt) opts_.interrupt->Attach(nullptr);
    Violations seen = host_->violations();
    // The provider's violations come before the run's own. A failed shutdown and a non-zero exit
    // status are added as violations too.
    r.violations.insert(r.violations.begin(), seen.begin(), seen.end());
    auto status = host_->Shutdown();
    if (!status) {
      r.violations.push_back("provider shutdown: " + status.error());
    } else if (*status != 0) {
      r.violations.push_back("provider exited with status " + std::to_string(*status));
    }
  }
  return r;
}

// Plans the configuration (or, for a destroy, the removal of everything in the state),
// prints the plan and, when asked to, applies it.
RunResult PlanAndApply(const EngineOptions& options, std::ostream& out, bool destroy, bool apply) {
  Run run(options, out);
  // Planning stops at the first failing step, and the plan is printed only when every step
  // succeeded. `changes` is true only then.
  bool ok = run.Prepare() && (destroy ? run.PlanDestroy() : run.PlanConfigured()) &&
            run.PlanOutputs(destroy);
  bool changes = ok && run.HasChanges();
  if (ok) {
    run.PrintPlanText(destroy);
    // The summary is printed only after a successful apply.
    if (apply && run.Apply(destroy)) run.PrintSummary(destroy);
  }
  RunResult r = run.Finish();
  r.changes = changes;
  return r;
}

}  // namespace

void RunInterrupt::Attach(Host* host) {
  std::lock_guard<std::mutex> lock(mu_);
  host_ = host;
  // The pid is recorded so that KillProvider can work without the mutex; -1 while detached makes
  // it do nothing. An interrupt triggered before attaching reaches the new host at once.
  provider_ = host ? host->plugin().pid() : -1;
  if (host_ && triggered_) host_->Interrupt();
}

void RunInterrupt::Trigger() {
  // The lock is held while the host is interrupted, so that the run cannot drop the host
  // (Attach(nullptr)) in the middle of it.
  std::lock_guard<std::mutex> lock(mu_);
  triggered_ = true;
  if (host_) host_->Interrupt();
}

void RunInterrupt::KillProvider() {
  // Reads the atomic pid without taking mu_, so it does not wait behind a Trigger that is
  // interrupting the host. SIGKILL cannot be caught by the provider.
  pid_t pid = provider_.load();
  if (pid > 0) ::kill(pid, SIGKILL);
}

bool RunInterrupt::Triggered() const {
  std::lock_guard<std::mutex> lock(mu_);
  return triggered_;
}

RunResult RunPlan(const EngineOptions& options, std::ostream& out) {
  return PlanAndApply(options, out, /*destroy=*/false, /*apply=*/false);
}

RunResult RunApply(const EngineOptions& options, std::ostream& out) {
  return PlanAndApply(options, out, /*destroy=*/false, /*apply=*/true);
}

RunResult RunDestroy(const EngineOptions& options, std::ostream& out) {
  // A destroy always plans and applies in one call.
  return PlanAndApply(options, out, /*destroy=*/true, /*apply=*/true);
}

RunResult RunImport(const EngineOptions& options, const std::string& address, const std::string& id,
                    std::ostream& out) {
  Run run(options, out);
  // Import runs only after a successful Prepare, but Finish always runs, so the provider is shut
  // down either way.
  if (run.Prepare()) run.Import(address, id);
  return run.Finish();
}

}  // namespace tfhost
