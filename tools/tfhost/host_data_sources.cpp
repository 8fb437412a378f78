// Data sources as core handles them: validated, then read; a read is held to the
// configuration it was given.
#include "tfhost/host.h"
#include "tfhost/host_wire.h"
#include "tfplugin/msgpack_codec.h"

namespace tfhost {

using tfplugin::Value;

namespace {

// What core expects a read to return: the configured values, with every computed
// attribute the configuration leaves null still to be filled in.
Value ExpectedShape(const WireBlock& schema, const Value& config) {
  Value out = config;
  for (const auto& [name, a] : schema.attributes) {
    if (a.computed && config.Attr(name)->IsNull()) out.SetAttr(name, Value::Unknown(a.type));
  }
  return out;
}

}  // namespace

const ResourceSchema* Host::DataSourceSchema(const std::string& type) const {
  auto it = data_sources_.find(type);
  return it == data_sources_.end() ? nullptr : &it->second;
}

Result<Value> Host::DataSourceConfigValue(const std::string& type, const nlohmann::json& config) {
  const ResourceSchema* s = DataSourceSchema(type);
  if (!s) return tfplugin::MakeUnexpected("unknown data source " + type);
  return ConfigValueFor(*s, config);
}

Diags Host::ValidateDataSource(const std::string& type, const Value& config) {
  tfplugin5::ValidateDataSourceConfig::Request req;
  tfplugin5::ValidateDataSourceConfig::Response resp;
  req.set_type_name(type);
  *req.mutable_config() = Encode(config);
  auto ctx = Ctx();
  grpc::Status s = plugin_->provider().ValidateDataSourceConfig(ctx.get(), req, &resp);
  if (!s.ok()) return RpcFailure("ValidateDataSourceConfig", s);
  Violations bad;
  Diags d = FromProto(resp.diagnostics(), bad);
  Violation("ValidateDataSourceConfig " + type, bad);
  return d;
}

Host::StateResult Host::ReadDataSource(const std::string& type, const Value& config) {
  StateResult r;
  const ResourceSchema* ds = DataSourceSchema(type);
  if (!ds) {
    Violation(type, {"data source not in the provider's schema"});
    return r;
  }
  tfplugin5::ReadDataSource::Request req;
  tfplugin5::ReadDataSource::Response resp;
  req.set_type_name(type);
  *req.mutable_config() = Encode(config);
  auto ctx = Ctx();
  grpc::Status s = plugin_->provider().ReadDataSource(ctx.get(), req, &resp);
  if (!s.ok()) {
    r.diags = RpcFailure("ReadDataSource", s);
    return r;
  }
  Violations bad;
  r.diags = FromProto(resp.diagnostics(), bad);
  if (HasError(r.diags)) {
    Violation("ReadDataSource " + type, bad);
    return r;
  }
  auto state = tfplugin::msgpack_codec::Decode(resp.state().msgpack(), ds->type);
  if (!state) {
    bad.push_back("state does not decode: " + state.error());
  } else if (state->IsNull()) {
    bad.push_back("null object returned");
  } else {
    r.state = *state;
    // Core reads a data source only once its configuration is wholly known; earlier
    // answers are not held to anything beyond their type.
    if (config.IsWhollyKnown()) {
      for (const auto& v :
           CheckApplyConsistent(ds->block, ExpectedShape(ds->block, config), *state)) {
        bad.push_back(v);
      }
    }
  }
  Violation("ReadDataSource " + type, bad);
  return r;
}

Host::StateResult Host::LookUp(const std::string& type, const Value& config) {
  StateResult r;
  r.diags = ValidateDataSource(type, config);
  if (HasError(r.diags)) return r;
  StateResult read = ReadDataSource(type, config);
  r.state = read.state;
  r.private_data = read.private_data;
  r.diags.insert(r.diags.end(), read.diags.begin(), read.diags.end());
  return r;
}

}  // namespace tfhost
