#include "tfplugin/log.h"
#include "tfplugin/server/rules.h"

namespace tfplugin::server {

namespace {

// What a data source will hold once it can be read: the configuration as given, and every
// computed attribute it leaves null unknown.
Value UnknownResult(const Block& schema, const Value& config) {
  Value out = config;
  for (const auto& [name, s] : schema.attributes) {
    if (s.computed && config.Attr(name)->IsNull()) {
      out.SetAttr(name, Value::Unknown(s.ValueTypeOf()));
    }
  }
  return out;
}

// The host checks that a data source's result keeps every value the configuration set.
// A read that rewrote one (the registrar's spelling of a name, say) keeps the configured
// value instead of failing the run.
Value KeepConfiguredValues(const Block& schema, const Value& config, const Value& result) {
  Value out = result;
  for (const auto& [name, s] : schema.attributes) {
    Value c = *config.Attr(name);
    if (c.IsNull() || *result.Attr(name) == c) continue;
    log::Write(log::Level::Debug,
               "data source read wrote a configured attribute; keeping the configured value",
               {{"tf_attribute", name}});
    out.SetAttr(name, c);
  }
  return out;
}

}  // namespace

StateResult ReadDataSource(const DataSource& data_source, const Block& schema,
                           const ContextPtr& ctx, const std::any& meta, const Value& config) {
  StateResult r;
  if (!config.IsWhollyKnown()) {
    r.state = UnknownResult(schema, config);
    return r;
  }
  ResourceData d = ResourceData::ForRead(&schema, config);
  r.diags = data_source.read(ctx, d, meta);
  if (HasError(r.diags)) {
    r.state = config;
    return r;
  }
  std::string id = d.Id();
  if (id.empty()) {
    r.diags.push_back(ErrorDiag("Data source read set no ID",
                                "The data source read succeeded but set no ID, which is a bug "
                                "in the provider."));
    r.state = config;
    return r;
  }
  Value state = d.State(/*resolve_unknowns=*/true);
  if (schema.Find("id")) state.SetAttr("id", Value::String(id));
  r.state = NormalizeBlocks(schema, KeepConfiguredValues(schema, config, state));
  return r;
}

}  // namespace tfplugin::server
