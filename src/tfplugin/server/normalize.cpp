#include "tfplugin/server/rules.h"

namespace tfplugin::server {

Value NormalizeBlocks(const Block& schema, const Value& v) {
  if (v.IsNull() || !v.IsKnown()) return v;
  Value out = v;
  for (const auto& [name, s] : schema.attributes) {
    if (!s.elem_block) continue;
    Value cur = *v.Attr(name);
    Type et = cur.type().Elem();
    if (cur.IsNull()) {
      cur = s.type == ValueType::Set ? Value::SetOf(et, {}) : Value::ListOf(et, {});
    } else if (cur.IsKnown()) {
      Value::List elems;
      for (const auto& e : cur.Elements()) elems.push_back(NormalizeBlocks(*s.elem_block, e));
      cur = s.type == ValueType::Set ? Value::SetOf(et, std::move(elems))
                                     : Value::ListOf(et, std::move(elems));
    }
    out.SetAttr(name, std::move(cur));
  }
  return out;
}

}  // namespace tfplugin::server
