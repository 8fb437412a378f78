// Conversions between the framework's types and the protocol's messages.
#pragma once

#include <string_view>

#include "tfplugin/diagnostics.h"
#include "tfplugin/function.h"
#include "tfplugin/result.h"
#include "tfplugin/schema.h"
#include "tfplugin/value.h"
#include "tfplugin5.pb.h"

namespace tfplugin::server {

void DiagnosticsToProto(const Diagnostics& diags,
                        google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>* out);
void PathToProto(const AttributePath& path, tfplugin5::AttributePath* out);

// `for_provider`: provider settings are not planned, so a default there stays a plain
// optional attribute that configure fills in.
void BlockToProto(const Block& block, bool for_provider, tfplugin5::Schema::Block* out);

void FunctionToProto(const Function& f, tfplugin5::Function* out);

// msgpack when present, else JSON; an empty value is null. `what` names the field in the
// error diagnostic.
Result<Value, Diagnostic> DecodeDynamic(const tfplugin5::DynamicValue& dv, const Type& type,
                                        std::string_view what);
void EncodeDynamic(const Value& v, tfplugin5::DynamicValue* out);

}  // namespace tfplugin::server
