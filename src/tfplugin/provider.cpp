#include "tfplugin/provider.h"

namespace tfplugin {

ImportFunc ImportStatePassthrough() {
  return [](const ContextPtr&, ResourceData& d, const std::any&)
             -> Result<std::vector<ResourceData>, std::string> {
    return std::vector<ResourceData>{d};
  };
}

Block WithImplicitId(const Block& schema) {
  Block b = schema;
  if (!b.Find("id")) {
    b.attributes.emplace_back("id", Schema::String().Optional().Computed().Description(
                                        "The ID of this resource."));
  }
  return b;
}

namespace {

void CheckBlock(const std::string& where, const Block& block, Diagnostics& diags) {
  for (const auto& [name, s] : block.attributes) {
    std::string at = where + "." + name;
    auto bad = [&](const std::string& why) {
      diags.push_back(ErrorDiag("Invalid schema", at + ": " + why));
    };
    if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") !=
                            std::string::npos) {
      bad("attribute names must be lower case letters, digits and underscores");
    }
    int presence = (s.required ? 1 : 0) + (s.optional ? 1 : 0);
    if (presence > 1) bad("required and optional are exclusive");
    if (s.required && s.computed) bad("required and computed are exclusive");
    if (!s.required && !s.optional && !s.computed) bad("one of required, optional, computed must be set");
    if (s.default_value) {
      if (s.required) bad("a required attribute cannot have a default");
      if (s.computed) bad("a default cannot be combined with computed");
      if (s.default_value->type() != s.ValueTypeOf()) bad("the default does not fit the attribute type");
    }
    if ((s.min_items || s.max_items) && s.type != ValueType::Set && s.type != ValueType::List) {
      bad("minimum and maximum items apply to lists and sets only");
    }
    if (s.max_items && s.min_items > s.max_items) bad("minimum items exceed maximum items");
    if (s.elem_block) {
      if (s.type == ValueType::Map) bad("maps of blocks are not supported");
      CheckBlock(at, *s.elem_block, diags);
    }
  }
}

}  // namespace

Diagnostics ValidateProviderDefinition(const Provider& p) {
  Diagnostics diags;
  CheckBlock("provider", p.schema, diags);
  for (const auto& [type, r] : p.resources) {
    CheckBlock(type, r.schema, diags);
    if (!r.create || !r.read || !r.del) {
      diags.push_back(ErrorDiag("Invalid schema", type + ": create, read and delete are required"));
    }
    if (!r.update) {
      for (const auto& [name, s] : r.schema.attributes) {
        if ((s.required || s.optional) && !s.force_new) {
          diags.push_back(ErrorDiag("Invalid schema",
                                    type + "." + name +
                                        ": without an update, every input must force replacement"));
        }
      }
    }
  }
  for (const auto& [type, ds] : p.data_sources) {
    CheckBlock(type, ds.schema, diags);
    if (!ds.read) diags.push_back(ErrorDiag("Invalid schema", type + ": read is required"));
  }
  for (const auto& [name, f] : p.functions) Append(diags, ValidateFunction(name, f));
  return diags;
}

}  // namespace tfplugin
