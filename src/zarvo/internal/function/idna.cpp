#include "zarvo/internal/function/idna.h"

#include "zarvo/internal/dns/idna.h"

namespace zarvo::internal::function {

using tfplugin::FunctionError;
using tfplugin::Type;
using tfplugin::Value;

tfplugin::Function IdnaFunction() {
  tfplugin::Function f;
  f.parameters = {{"name", Type::String(),
                   "The domain name, in Unicode or ASCII, with or without a final dot.", false}};
  f.return_type = Type::String();
  f.summary = "Converts a domain name to its ASCII (punycode) form";
  f.description =
      "Returns the ASCII form of an internationalised domain name, as the DNS and the registrar "
      "use it: `bücher.example` becomes `xn--bcher-kva.example`. The conversion follows "
      "UTS #46 in non-transitional mode, as current browsers and registries do, so `faß.de` "
      "keeps its sharp s and becomes `xn--fa-hia.de`. The result is in lower case and keeps a "
      "final dot; a name that is in ASCII already comes back in lower case.\n\n"
      "Labels may also hold underscores (`_dmarc`), and `*` may be the first label of a "
      "wildcard name. A name that is not a valid domain name (an empty label, a label longer "
      "than 63 characters or a name longer than 253, a character that has no place in a domain "
      "name) is an error.";
  f.impl = [](const std::vector<Value>& args) -> tfplugin::Result<Value, FunctionError> {
    auto ascii = dns::ToAscii(args[0].AsString());
    if (!ascii) return tfplugin::MakeUnexpected(FunctionError::At(0, ascii.error()));
    return Value::String(std::move(*ascii));
  };
  return f;
}

}  // namespace zarvo::internal::function
