// provider::zarvo::ds_digest(domain, flags, algorithm, public_key, digest_type): the digest
// of the DS record that delegates trust to a DNSKEY.
#pragma once

#include "tfplugin/function.h"

namespace zarvo::internal::function {

tfplugin::Function DsDigestFunction();

}  // namespace zarvo::internal::function
