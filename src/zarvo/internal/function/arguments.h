// What the provider's functions share in reading their arguments: Terraform has a single
// number type, so whole numbers and their ranges are checked here; and the DNSKEY that
// ds_digest and key_tag both take as flags, algorithm and public key, with the
// documentation of those parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tfplugin/function.h"
#include "tfplugin/result.h"
#include "tfplugin/value.h"
#include "zarvo/internal/dns/dnssec.h"

namespace zarvo::internal::function {

// Argument `index`, named `name`, as a whole number from `min` to `max`; otherwise an error
// on that argument that says which numbers it takes.
tfplugin::Result<int64_t, tfplugin::FunctionError> WholeNumberArgument(
    const std::vector<tfplugin::Value>& args, size_t index, const std::string& name, int64_t min,
    int64_t max);

tfplugin::FunctionParameter FlagsParameter();
tfplugin::FunctionParameter AlgorithmParameter();
tfplugin::FunctionParameter PublicKeyParameter();

// Where a function takes the DNSKEY's parts, and the owner name and digest type when it
// takes them, so that an error lands on the argument it is about.
struct DnskeyArguments {
  size_t flags = 0;
  size_t algorithm = 0;
  size_t public_key = 0;
  std::optional<size_t> owner;
  std::optional<size_t> digest_type;
};

tfplugin::Result<dns::Dnskey, tfplugin::FunctionError> DnskeyArgument(
    const std::vector<tfplugin::Value>& args, const DnskeyArguments& at);

tfplugin::FunctionError DnssecErrorAt(const dns::DnssecError& e, const DnskeyArguments& at);

}  // namespace zarvo::internal::function
