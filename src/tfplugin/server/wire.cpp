#include "tfplugin/server/wire.h"

#include <algorithm>

#include "tfplugin/json_codec.h"
#include "tfplugin/msgpack_codec.h"
#include "tfplugin/utf8.h"

namespace tfplugin::server {

void PathToProto(const AttributePath& path, tfplugin5::AttributePath* out) {
  for (const auto& step : path) {
    auto* s = out->add_steps();
    switch (step.kind) {
      case PathStep::Kind::Attribute: s->set_attribute_name(step.name); break;
      case PathStep::Kind::Key: s->set_element_key_string(step.name); break;
      case PathStep::Kind::Index: s->set_element_key_int(step.index); break;
    }
  }
}

void DiagnosticsToProto(const Diagnostics& diags,
                        google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>* out) {
  for (const auto& d : diags) {
    auto* p = out->Add();
    p->set_severity(d.severity == Severity::Error ? tfplugin5::Diagnostic::ERROR
                                                  : tfplugin5::Diagnostic::WARNING);
    // Protocol strings must be valid UTF-8: the host refuses the whole answer otherwise.
    p->set_summary(ReplaceInvalidUtf8(d.summary));
    p->set_detail(ReplaceInvalidUtf8(d.detail));
    if (!d.path.empty()) PathToProto(d.path, p->mutable_attribute());
  }
}

void BlockToProto(const Block& block, bool for_provider, tfplugin5::Schema::Block* out) {
  out->set_description_kind(tfplugin5::PLAIN);
  for (const auto& [name, s] : block.attributes) {
    bool computed_only = s.computed && !s.optional && !s.required;
    if (s.elem_block && !computed_only) {
      auto* nb = out->add_block_types();
      nb->set_type_name(name);
      nb->set_nesting(s.type == ValueType::Set ? tfplugin5::Schema::NestedBlock::SET
                                               : tfplugin5::Schema::NestedBlock::LIST);
      // The host enforces a minimum only for blocks that must be present; for optional
      // blocks the framework validates the count itself.
      nb->set_min_items(s.required ? std::max(1, s.min_items) : 0);
      nb->set_max_items(s.max_items);
      BlockToProto(*s.elem_block, for_provider, nb->mutable_block());
      nb->mutable_block()->set_description(s.description);
      continue;
    }
    auto* a = out->add_attributes();
    a->set_name(name);
    a->set_type(s.ValueTypeOf().ToJson());
    a->set_description(s.description);
    a->set_description_kind(tfplugin5::PLAIN);
    a->set_required(s.required);
    a->set_sensitive(s.sensitive);
    if (for_provider) {
      a->set_optional(s.optional || (!s.required && s.default_value.has_value()));
      a->set_computed(s.computed);
    } else {
      a->set_optional(s.WireOptional());
      a->set_computed(s.WireComputed());
    }
  }
}

void FunctionToProto(const Function& f, tfplugin5::Function* out) {
  for (const auto& p : f.parameters) {
    auto* param = out->add_parameters();
    param->set_name(p.name);
    param->set_type(p.type.ToJson());
    param->set_allow_null_value(p.allow_null);
    param->set_description(p.description);
    param->set_description_kind(tfplugin5::MARKDOWN);
  }
  out->mutable_return_()->set_type(f.return_type.ToJson());
  out->set_summary(f.summary);
  out->set_description(f.description);
  out->set_description_kind(tfplugin5::MARKDOWN);
}

Result<Value, Diagnostic> DecodeDynamic(const tfplugin5::DynamicValue& dv, const Type& type,
                                        std::string_view what) {
  Result<Value, std::string> v = Value::Null(type);
  if (!dv.msgpack().empty()) {
    v = msgpack_codec::Decode(dv.msgpack(), type);
  } else if (!dv.json().empty()) {
    v = json_codec::Decode(dv.json(), type);
  }
  if (!v) {
    return MakeUnexpected(ErrorDiag("Invalid " + std::string(what),
                                    "The provider could not decode the " + std::string(what) +
                                        " sent by Terraform: " + v.error()));
  }
  return std::move(*v);
}

void EncodeDynamic(const Value& v, tfplugin5::DynamicValue* out) {
  out->set_msgpack(msgpack_codec::Encode(v));
}

}  // namespace tfplugin::server
