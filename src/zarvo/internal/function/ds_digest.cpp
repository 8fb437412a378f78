#include "zarvo/internal/function/ds_digest.h"

#include "zarvo/internal/dns/dnssec.h"
#include "zarvo/internal/dns/idna.h"
#include "zarvo/internal/function/arguments.h"

namespace zarvo::internal::function {

using tfplugin::FunctionError;
using tfplugin::MakeUnexpected;
using tfplugin::Type;
using tfplugin::Value;

tfplugin::Function DsDigestFunction() {
  tfplugin::Function f;
  f.parameters = {
      {"domain", Type::String(),
       "The domain the key signs (the DNSKEY record's owner name), with or without a final dot; "
       "an internationalised name is taken in its ASCII form.",
       false},
      FlagsParameter(),
      AlgorithmParameter(),
      PublicKeyParameter(),
      {"digest_type", Type::Number(), "`1` (SHA-1), `2` (SHA-256) or `4` (SHA-384).", false},
  };
  f.return_type = Type::String();
  f.summary = "Computes the digest of a DNSSEC key's DS record";
  f.description =
      "Returns the digest of the DS record that the parent zone publishes for a DNSKEY, in "
      "upper-case hexadecimal: a hash over the domain name in canonical form followed by the "
      "key's flags, protocol (always 3), algorithm and public key (RFC 4034, section 5.1.4). "
      "Digest types `1` (SHA-1), `2` (SHA-256, RFC 4509) and `4` (SHA-384, RFC 6605) are "
      "supported. SHA-256 is the usual choice; SHA-1 is deprecated for DS records (RFC 8624).\n\n"
      "With `key_tag`, the algorithm and the digest type it makes up the whole DS record, for "
      "example to check the digest that the registrar reports for a `zarvo_dnssec_key`.";
  f.impl = [](const std::vector<Value>& args) -> tfplugin::Result<Value, FunctionError> {
    const DnskeyArguments at{1, 2, 3, 0, 4};
    auto owner = dns::ToAscii(args[0].AsString());
    if (!owner) return MakeUnexpected(FunctionError::At(0, owner.error()));
    auto key = DnskeyArgument(args, at);
    if (!key) return MakeUnexpected(key.error());
    auto digest_type = WholeNumberArgument(args, 4, "digest_type", 0, 255);
    if (!digest_type) return MakeUnexpected(digest_type.error());
    auto digest = dns::DsDigest(*owner, *key, static_cast<int>(*digest_type));
    if (!digest) return MakeUnexpected(DnssecErrorAt(digest.error(), at));
    return Value::String(std::move(*digest));
  };
  return f;
}

}  // namespace zarvo::internal::function
