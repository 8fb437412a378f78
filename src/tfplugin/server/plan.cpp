#include "tfplugin/server/rules.h"

namespace tfplugin::server {

namespace {

// Defaults and computed values inside one object (the resource or a block element).
Value PlanObject(const Block& schema, const Value& proposed, const Value& config, bool create) {
  if (proposed.IsNull() || !proposed.IsKnown()) return proposed;
  Value planned = proposed;
  for (const auto& [name, s] : schema.attributes) {
    Value cur = *proposed.Attr(name);
    Value cfg = config.IsNull() || !config.IsKnown() ? Value::Null(cur.type()) : *config.Attr(name);
    if (s.elem_block && cur.IsKnown() && !cur.IsNull()) {
      // Block elements carry no configuration of their own here; their proposed values
      // already are the configured ones.
      Value::List elems;
      for (const auto& e : cur.Elements()) elems.push_back(PlanObject(*s.elem_block, e, e, create));
      cur = s.type == ValueType::Set ? Value::SetOf(cur.type().Elem(), std::move(elems))
                                     : Value::ListOf(cur.type().Elem(), std::move(elems));
    } else if (cfg.IsNull() && cfg.IsKnown()) {
      if (s.default_value) {
        cur = *s.default_value;
      } else if (s.computed && (create || !cur.IsKnown())) {
        cur = Value::Unknown(cur.type());
      }
    }
    planned.SetAttr(name, std::move(cur));
  }
  return planned;
}

}  // namespace

PlanResult PlanChange(const Block& schema, const Value& prior, const Value& proposed,
                      const Value& config) {
  PlanResult r;
  if (proposed.IsNull()) {
    r.planned = proposed;  // destroy
    return r;
  }
  bool create = prior.IsNull();
  r.planned = NormalizeBlocks(schema, PlanObject(schema, proposed, config, create));
  if (create) return r;
  for (const auto& [name, s] : schema.attributes) {
    if (!s.force_new) continue;
    Value before = *prior.Attr(name);
    Value after = *r.planned.Attr(name);
    if (!after.IsWhollyKnown() || before != after) r.requires_replace.push_back({PathStep::Attr(name)});
  }
  return r;
}

}  // namespace tfplugin::server
