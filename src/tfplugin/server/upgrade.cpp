#include "tfplugin/json_codec.h"
#include "tfplugin/server/rules.h"

namespace tfplugin::server {

StateResult UpgradeState(const Block& schema, std::string_view raw_json) {
  StateResult r;
  json_codec::DecodeOptions opts;
  // State written by another version of the provider may hold attributes that no longer
  // exist; they are dropped rather than failing the whole run.
  opts.ignore_unknown_attributes = true;
  auto v = json_codec::Decode(raw_json, schema.ObjectType(), opts);
  if (!v) {
    r.diags.push_back(ErrorDiag("Failed to upgrade resource state",
                                "The stored state could not be decoded: " + v.error()));
    r.state = Value::Null(schema.ObjectType());
    return r;
  }
  r.state = NormalizeBlocks(schema, *v);
  return r;
}

}  // namespace tfplugin::server
