#include "tfplugin/server/rules.h"

namespace tfplugin::server {

namespace {

void ValidateBlock(const Block& schema, const Value& obj, const AttributePath& at,
                   Diagnostics& diags) {
  if (obj.IsNull() || !obj.IsKnown()) return;
  for (const auto& [name, s] : schema.attributes) {
    auto v = obj.Attr(name);
    if (!v || v->IsNull() || !v->IsKnown()) continue;
    AttributePath path = at;
    path.push_back(PathStep::Attr(name));
    if (s.type == ValueType::Set || s.type == ValueType::List) {
      auto n = static_cast<int>(v->Length());
      if (s.max_items > 0 && n > s.max_items) {
        diags.push_back(ErrorDiag("Too many list items",
                                  "Attribute supports " + std::to_string(s.max_items) +
                                      " item maximum, but config has " + std::to_string(n) +
                                      " declared.",
                                  path));
      }
      if (s.min_items > 0 && n < s.min_items) {
        diags.push_back(ErrorDiag("Not enough list items",
                                  "Attribute requires " + std::to_string(s.min_items) +
                                      " item minimum, but config has only " + std::to_string(n) +
                                      " declared.",
                                  path));
      }
      if (s.elem_block) {
        int64_t i = 0;
        for (const auto& e : v->Elements()) {
          AttributePath ep = path;
          // Set elements have no address; a list element is named by its index.
          if (s.type == ValueType::List) ep.push_back(PathStep::Index(i++));
          ValidateBlock(*s.elem_block, e, ep, diags);
        }
      }
    }
    if (!v->IsWhollyKnown()) continue;
    for (const auto& validate : s.validators) Append(diags, validate(*v, path));
  }
}

}  // namespace

Diagnostics ValidateConfig(const Block& schema, const Value& config) {
  Diagnostics diags;
  ValidateBlock(schema, config, {}, diags);
  return diags;
}

}  // namespace tfplugin::server
