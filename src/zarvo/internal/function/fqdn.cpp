#include "zarvo/internal/function/fqdn.h"

#include "zarvo/internal/dns/names.h"

namespace zarvo::internal::function {

using tfplugin::FunctionError;
using tfplugin::Type;
using tfplugin::Value;

tfplugin::Function FqdnFunction() {
  tfplugin::Function f;
  f.parameters = {
      {"name", Type::String(),
       "The record name: relative to the domain (`www`), `\"\"` or `@` for the domain itself, or "
       "fully qualified.",
       false},
      {"domain", Type::String(), "The domain (zone) the record belongs to.", false},
  };
  f.return_type = Type::String();
  f.summary = "Makes a record name fully qualified under its domain";
  f.description =
      "Returns the fully qualified form of a record name, by the rule `zarvo_nameserver_record` "
      "uses when it compares names: `\"\"` and `\"@\"` give the domain itself, a relative name "
      "such as `www` gets the domain appended (`www.example.com`), and a name that is "
      "qualified already, because it ends in the domain (in any letter case) or in a final dot, "
      "stays as it is. The result never ends in a dot.";
  f.impl = [](const std::vector<Value>& args) -> tfplugin::Result<Value, FunctionError> {
    const std::string& domain = args[1].AsString();
    if (domain.empty() || domain == ".") {
      return tfplugin::MakeUnexpected(
          FunctionError::At(1, "The domain must not be empty or the root (\".\")."));
    }
    return Value::String(dns::Fqdn(args[0].AsString(), domain));
  };
  return f;
}

}  // namespace zarvo::internal::function
