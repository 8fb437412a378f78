// Provider functions from the host's side: the definitions GetSchema declares, and calls
// made and checked as Terraform core makes and checks them.
#include "tfhost/host.h"
#include "tfplugin/msgpack_codec.h"

namespace tfhost {

using tfplugin::Type;
using tfplugin::Value;

namespace {

Diags Refused(const std::string& why) { return {{true, "Invalid function call", why, ""}}; }

bool IsFunctionName(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
}

// One definition as core decodes it; what it cannot decode goes to `bad`.
FunctionSignature ParseFunction(const std::string& name, const tfplugin5::Function& f,
                                Violations& bad) {
  FunctionSignature sig;
  if (!IsFunctionName(name)) bad.push_back("function name \"" + name + "\" cannot be called");
  for (const auto& p : f.parameters()) {
    auto type = Type::FromJson(p.type());
    if (!type) bad.push_back(name + ": parameter " + p.name() + " has type " + p.type());
    if (p.name().empty()) bad.push_back(name + ": a parameter without a name");
    sig.parameters.push_back(
        {p.name(), type.value_or(Type::String()), p.allow_null_value(), p.allow_unknown_values()});
  }
  if (!f.has_return_()) {
    bad.push_back(name + ": no return type");
  } else if (auto type = Type::FromJson(f.return_().type())) {
    sig.return_type = *type;
  } else {
    bad.push_back(name + ": return type " + f.return_().type());
  }
  return sig;
}

}  // namespace

const std::map<std::string, FunctionSignature>& Host::Functions() {
  if (functions_) return *functions_;
  functions_.emplace();
  tfplugin5::GetProviderSchema::Request req;
  tfplugin5::GetProviderSchema::Response resp;
  auto ctx = Ctx();
  grpc::Status s = plugin_->provider().GetSchema(ctx.get(), req, &resp);
  if (!s.ok()) {
    Violation("GetSchema", {"failed while reading the functions: " + s.error_message()});
    return *functions_;
  }
  Violations bad;
  for (const auto& [name, f] : resp.functions()) {
    functions_->emplace(name, ParseFunction(name, f, bad));
  }
  Violation("GetSchema functions", bad);
  return *functions_;
}

Host::FunctionResult Host::CallFunction(const std::string& name, const std::vector<Value>& args) {
  FunctionResult r;
  auto it = Functions().find(name);
  if (it == Functions().end()) {
    r.diags = Refused("The provider declares no function \"" + name + "\".");
    return r;
  }
  const FunctionSignature& sig = it->second;
  r.result = Value::Null(sig.return_type);
  if (args.size() != sig.parameters.size()) {
    r.diags = Refused("\"" + name + "\" takes " + std::to_string(sig.parameters.size()) +
                      " arguments, not " + std::to_string(args.size()) + ".");
    return r;
  }
  bool call = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const auto& p = sig.parameters[i];
    if (args[i].type() != p.type) {
      r.diags = Refused("argument " + p.name + " is a " + args[i].type().ToJson() + ", not a " +
                        p.type.ToJson() + ".");
      return r;
    }
    if (args[i].IsNull() && !p.allow_null) {
      r.diags = Refused("argument " + p.name + " must not be null.");
      return r;
    }
    call = call && (args[i].IsWhollyKnown() || p.allow_unknown);
  }
  // An unknown argument where the definition does not take one: core skips the call, and
  // the result stays unknown until the arguments are known.
  if (!call) {
    r.result = Value::Unknown(sig.return_type);
    return r;
  }

  tfplugin5::CallFunction::Request req;
  tfplugin5::CallFunction::Response resp;
  req.set_name(name);
  for (const auto& a : args) req.add_arguments()->set_msgpack(tfplugin::msgpack_codec::Encode(a));
  auto ctx = Ctx();
  grpc::Status s = plugin_->provider().CallFunction(ctx.get(), req, &resp);
  if (!s.ok()) {
    r.diags = {{true, "Plugin error in CallFunction", s.error_message(), ""}};
    return r;
  }
  Violations bad;
  if (resp.has_error()) {
    r.error = resp.error().text();
    if (resp.error().text().empty()) bad.push_back(name + ": an error without a text");
    if (resp.error().has_function_argument()) {
      r.argument = resp.error().function_argument();
      if (*r.argument < 0 || *r.argument >= static_cast<int64_t>(args.size())) {
        bad.push_back(name + ": the error names argument " + std::to_string(*r.argument) + " of " +
                      std::to_string(args.size()));
      }
    }
    if (resp.has_result()) bad.push_back(name + ": both a result and an error");
  } else if (!resp.has_result()) {
    bad.push_back(name + ": neither a result nor an error");
  } else {
    auto result = tfplugin::msgpack_codec::Decode(resp.result().msgpack(), sig.return_type);
    if (!result) {
      bad.push_back(name + ": the result does not decode as " + sig.return_type.ToJson() + ": " +
                    result.error());
    } else if (!result->IsWhollyKnown()) {
      bad.push_back(name + ": an unknown result from known arguments");
    } else {
      r.result = *result;
    }
  }
  Violation("CallFunction", bad);
  return r;
}

}  // namespace tfhost
