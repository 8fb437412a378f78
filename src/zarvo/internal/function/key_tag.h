// provider::zarvo::key_tag(flags, algorithm, public_key): the key tag of a DNSKEY, the
// number by which DS and RRSIG records name it.
#pragma once

#include "tfplugin/function.h"

namespace zarvo::internal::function {

tfplugin::Function KeyTagFunction();

}  // namespace zarvo::internal::function
