#include "tfplugin/server/rules.h"

#include "tfplugin/log.h"

namespace tfplugin::server {

namespace {

// The host holds a provider to its plan: every value known at plan time must come back
// unchanged. Where a callback wrote something else (the registrar normalised a value,
// say), the planned value is kept and the next refresh reports the difference.
Value KeepPlannedValues(const Block& schema, const Value& planned, const Value& result) {
  Value out = result;
  for (const auto& [name, s] : schema.attributes) {
    Value p = *planned.Attr(name);
    if (!p.IsWhollyKnown()) continue;
    Value r = *result.Attr(name);
    if (r != p) {
      log::Write(log::Level::Warn,
                 "provider wrote a value that differs from the plan; keeping the planned value",
                 {{"tf_attribute", name}});
      out.SetAttr(name, p);
    }
  }
  return out;
}

}  // namespace

StateResult ApplyChange(const Resource& resource, const Block& schema, const ContextPtr& ctx,
                        const std::any& meta, const Value& prior, const Value& planned) {
  StateResult r;
  if (planned.IsNull()) {
    ResourceData d(&schema, prior, Value::Null(schema.ObjectType()));
    r.diags = resource.del(ctx, d, meta);
    r.state = HasError(r.diags) ? prior : Value::Null(schema.ObjectType());
    return r;
  }

  bool create = prior.IsNull();
  ResourceData d(&schema, prior, planned);
  if (create) {
    r.diags = resource.create(ctx, d, meta);
  } else if (resource.update) {
    r.diags = resource.update(ctx, d, meta);
  } else {
    r.diags.push_back(ErrorDiag("Resource does not support update",
                                "Every change of this resource type must replace it."));
  }

  if (!create && HasError(r.diags)) {
    // A refused update changed nothing at the remote end.
    r.state = prior;
    return r;
  }
  std::string id = d.Id();
  if (id.empty()) {
    // No ID means no resource, also after a failed create.
    r.state = Value::Null(schema.ObjectType());
    return r;
  }
  Value state = d.State(/*resolve_unknowns=*/true);
  if (schema.Find("id")) state.SetAttr("id", Value::String(id));
  if (!HasError(r.diags)) state = KeepPlannedValues(schema, planned, state);
  r.state = NormalizeBlocks(schema, state);
  return r;
}

StateResult ReadResource(const Resource& resource, const Block& schema, const ContextPtr& ctx,
                         const std::any& meta, const Value& current) {
  StateResult r;
  ResourceData d = ResourceData::ForRead(&schema, current);
  r.diags = resource.read(ctx, d, meta);
  if (HasError(r.diags)) {
    r.state = current;
    return r;
  }
  std::string id = d.Id();
  if (id.empty()) {
    r.state = Value::Null(schema.ObjectType());
    return r;
  }
  Value state = d.State(/*resolve_unknowns=*/true);
  if (schema.Find("id")) state.SetAttr("id", Value::String(id));
  r.state = NormalizeBlocks(schema, state);
  return r;
}

ImportResult ImportResource(const Resource& resource, const Block& schema, const ContextPtr& ctx,
                            const std::any& meta, const std::string& id) {
  ImportResult r;
  if (!resource.importer) {
    r.diags.push_back(ErrorDiag("Resource Import Not Implemented",
                                "This resource does not support import. Please contact the "
                                "provider developer for additional information."));
    return r;
  }
  ResourceData d = ResourceData::ForImport(&schema, id);
  auto imported = resource.importer(ctx, d, meta);
  if (!imported) {
    r.diags.push_back(ErrorDiag(imported.error()));
    return r;
  }
  for (const auto& rd : *imported) {
    Value state = rd.State(/*resolve_unknowns=*/true);
    std::string rid = rd.Id();
    if (schema.Find("id")) {
      state.SetAttr("id", rid.empty() ? Value::Null(Type::String()) : Value::String(rid));
    }
    r.states.push_back(NormalizeBlocks(schema, state));
  }
  return r;
}

}  // namespace tfplugin::server
