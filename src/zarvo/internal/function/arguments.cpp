#include "zarvo/internal/function/arguments.h"

namespace zarvo::internal::function {

using tfplugin::FunctionError;
using tfplugin::FunctionParameter;
using tfplugin::MakeUnexpected;
using tfplugin::Type;
using tfplugin::Value;

tfplugin::Result<int64_t, FunctionError> WholeNumberArgument(const std::vector<Value>& args,
                                                             size_t index, const std::string& name,
                                                             int64_t min, int64_t max) {
  const tfplugin::Number& n = args[index].AsNumber();
  if (!n.IsInt() || n.AsInt() < min || n.AsInt() > max) {
    return MakeUnexpected(
        FunctionError::At(index, name + " must be a whole number from " + std::to_string(min) +
                                     " to " + std::to_string(max) + ", not " + n.ToString() + "."));
  }
  return n.AsInt();
}

FunctionParameter FlagsParameter() {
  return {"flags", Type::Number(),
          "The flags field of the DNSKEY record: `257` for a key-signing key (KSK), `256` for a "
          "zone-signing key (ZSK).",
          false};
}

FunctionParameter AlgorithmParameter() {
  return {"algorithm", Type::Number(),
          "The DNSSEC algorithm number of the key, for example `8` (RSA/SHA-256), `13` (ECDSA "
          "P-256 with SHA-256) or `15` (Ed25519).",
          false};
}

FunctionParameter PublicKeyParameter() {
  return {"public_key", Type::String(),
          "The public key in base64, as the DNSKEY record shows it; white space between groups "
          "of characters is ignored.",
          false};
}

tfplugin::Result<dns::Dnskey, FunctionError> DnskeyArgument(const std::vector<Value>& args,
                                                            const DnskeyArguments& at) {
  auto flags = WholeNumberArgument(args, at.flags, "flags", 0, 0xFFFF);
  if (!flags) return MakeUnexpected(flags.error());
  auto algorithm = WholeNumberArgument(args, at.algorithm, "algorithm", 0, 0xFF);
  if (!algorithm) return MakeUnexpected(algorithm.error());
  dns::Dnskey key;
  key.flags = static_cast<uint16_t>(*flags);
  key.algorithm = static_cast<uint8_t>(*algorithm);
  key.public_key_base64 = args[at.public_key].AsString();
  return key;
}

FunctionError DnssecErrorAt(const dns::DnssecError& e, const DnskeyArguments& at) {
  std::optional<size_t> index;
  switch (e.input) {
    case dns::DnssecInput::Owner:
      index = at.owner;
      break;
    case dns::DnssecInput::PublicKey:
      index = at.public_key;
      break;
    case dns::DnssecInput::DigestType:
      index = at.digest_type;
      break;
  }
  if (!index) return {e.text, {}};
  return FunctionError::At(*index, e.text);
}

}  // namespace zarvo::internal::function
