#include "zarvo/internal/function/key_tag.h"

#include "zarvo/internal/dns/dnssec.h"
#include "zarvo/internal/function/arguments.h"

namespace zarvo::internal::function {

using tfplugin::FunctionError;
using tfplugin::Type;
using tfplugin::Value;

tfplugin::Function KeyTagFunction() {
  tfplugin::Function f;
  f.parameters = {FlagsParameter(), AlgorithmParameter(), PublicKeyParameter()};
  f.return_type = Type::Number();
  f.summary = "Computes the key tag of a DNSSEC key";
  f.description =
      "Returns the key tag of a DNSKEY record (RFC 4034, appendix B), the number from 0 to "
      "65535 by which DS and RRSIG records name the key. It is a checksum over the flags, the "
      "protocol (always 3), the algorithm and the public key; for the old algorithm 1 "
      "(RSA/MD5) it is taken from the key's modulus instead. Two keys may share a tag: it "
      "identifies a key among a zone's few keys, it does not prove which key it is.";
  f.impl = [](const std::vector<Value>& args) -> tfplugin::Result<Value, FunctionError> {
    const DnskeyArguments at{0, 1, 2, std::nullopt, std::nullopt};
    auto key = DnskeyArgument(args, at);
    if (!key) return tfplugin::MakeUnexpected(key.error());
    auto tag = dns::KeyTag(*key);
    if (!tag) return tfplugin::MakeUnexpected(DnssecErrorAt(tag.error(), at));
    return Value::Int(*tag);
  };
  return f;
}

}  // namespace zarvo::internal::function
