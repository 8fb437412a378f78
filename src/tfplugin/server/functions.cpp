// GetFunctions and CallFunction. Terraform reads the definitions from GetSchema, checks the
// argument count and types against them, and calls only with known values unless a
// parameter allows unknowns (the framework declares none that does). The checks here hold
// for any other caller too, so that no request, however malformed, reaches a callback with
// arguments it was promised it would never see. Every failure is a FunctionError: a gRPC
// error status would reach the user as a bare "plugin error" with none of the text.
#include <exception>
#include <string>
#include <vector>

#include "tfplugin/log.h"
#include "tfplugin/server/provider_service.h"
#include "tfplugin/server/wire.h"
#include "tfplugin/utf8.h"

namespace tfplugin::server {

namespace {

void SetError(const FunctionError& e, size_t argument_count,
              tfplugin5::CallFunction::Response* resp) {
  auto* err = resp->mutable_error();
  err->set_text(ReplaceInvalidUtf8(e.text));
  // An index beyond the arguments would point Terraform at no argument at all; the text
  // alone is the better message then.
  if (e.argument && *e.argument >= 0 && static_cast<size_t>(*e.argument) < argument_count) {
    err->set_function_argument(*e.argument);
  }
  resp->clear_result();
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// The arguments decoded by their parameters' types, or the error about the first one that
// does not fit.
Result<std::vector<Value>, FunctionError> DecodeArguments(
    const Function& f, const google::protobuf::RepeatedPtrField<tfplugin5::DynamicValue>& wire) {
  std::vector<Value> args;
  for (size_t i = 0; i < f.parameters.size(); ++i) {
    const FunctionParameter& p = f.parameters[i];
    auto v = DecodeDynamic(wire[static_cast<int>(i)], p.type, "argument " + Quoted(p.name));
    if (!v) return MakeUnexpected(FunctionError::At(i, v.error().detail));
    if (v->IsNull() && !p.allow_null) {
      return MakeUnexpected(
          FunctionError::At(i, "Argument " + Quoted(p.name) + " must not be null."));
    }
    if (!v->IsWhollyKnown()) {
      return MakeUnexpected(FunctionError::At(
          i, "Argument " + Quoted(p.name) +
                 " is not known yet; the function computes only from known values."));
    }
    args.push_back(std::move(*v));
  }
  return args;
}

// The callback's answer, held to the definition: a result Terraform cannot take is a bug
// in the function, and better reported as one than as a broken plan.
Result<Value, FunctionError> Invoke(const std::string& name, const Function& f,
                                    const std::vector<Value>& args) {
  Result<Value, FunctionError> r = Value();
  try {
    r = f.impl(args);
  } catch (const std::exception& e) {
    log::Write(log::Level::Error, "function " + name + " threw: " + e.what());
    return MakeUnexpected(
        FunctionError{"The function " + Quoted(name) + " failed: " + e.what(), {}});
  } catch (...) {
    log::Write(log::Level::Error, "function " + name + " threw");
    return MakeUnexpected(FunctionError{"The function " + Quoted(name) + " failed.", {}});
  }
  if (!r) return r;
  if (r->type() != f.return_type) {
    return MakeUnexpected(FunctionError{"Internal provider error: the function " + Quoted(name) +
                                            " returned a value of type " + r->type().ToJson() +
                                            " instead of " + f.return_type.ToJson() + ".",
                                        {}});
  }
  if (!r->IsWhollyKnown()) {
    return MakeUnexpected(FunctionError{
        "Internal provider error: the function " + Quoted(name) + " returned an unknown value.",
        {}});
  }
  return r;
}

}  // namespace

grpc::Status ProviderService::GetFunctions(grpc::ServerContext*,
                                           const tfplugin5::GetFunctions::Request*,
                                           tfplugin5::GetFunctions::Response* resp) {
  *resp->mutable_functions() = schema_response_.functions();
  *resp->mutable_diagnostics() = schema_response_.diagnostics();
  return grpc::Status::OK;
}

grpc::Status ProviderService::CallFunction(grpc::ServerContext*,
                                           const tfplugin5::CallFunction::Request* req,
                                           tfplugin5::CallFunction::Response* resp) {
  size_t sent = static_cast<size_t>(req->arguments_size());
  try {
    auto it = provider_->functions.find(req->name());
    if (it == provider_->functions.end()) {
      SetError({"The provider has no function " + Quoted(req->name()) + ".", {}}, sent, resp);
      return grpc::Status::OK;
    }
    const Function& f = it->second;
    if (sent != f.parameters.size()) {
      std::string names;
      for (const auto& p : f.parameters) names += (names.empty() ? "" : ", ") + p.name;
      SetError(
          {"The function " + Quoted(req->name()) + " takes " + std::to_string(f.parameters.size()) +
               " argument" + (f.parameters.size() == 1 ? "" : "s") +
               (names.empty() ? "" : " (" + names + ")") + ", not " + std::to_string(sent) + ".",
           {}},
          sent, resp);
      return grpc::Status::OK;
    }
    auto args = DecodeArguments(f, req->arguments());
    if (!args) {
      SetError(args.error(), sent, resp);
      return grpc::Status::OK;
    }
    auto result = Invoke(req->name(), f, *args);
    if (!result) {
      SetError(result.error(), sent, resp);
      return grpc::Status::OK;
    }
    EncodeDynamic(*result, resp->mutable_result());
  } catch (const std::exception& e) {
    // Decoding and encoding are not expected to throw; this keeps a bug there from ending
    // the process.
    log::Write(log::Level::Error, std::string("internal error in CallFunction: ") + e.what());
    SetError({std::string("Internal provider error: ") + e.what(), {}}, sent, resp);
  } catch (...) {
    SetError({"Internal provider error in CallFunction.", {}}, sent, resp);
  }
  return grpc::Status::OK;
}

}  // namespace tfplugin::server
