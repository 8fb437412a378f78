// provider::zarvo::fqdn(name, domain): a record name made fully qualified under its domain,
// by the same rule the record resource applies to the names it compares.
#pragma once

#include "tfplugin/function.h"

namespace zarvo::internal::function {

tfplugin::Function FqdnFunction();

}  // namespace zarvo::internal::function
