// provider::zarvo::idna(name): the ASCII (punycode) form of a domain name, as the DNS and
// the registrar use it.
#pragma once

#include "tfplugin/function.h"

namespace zarvo::internal::function {

tfplugin::Function IdnaFunction();

}  // namespace zarvo::internal::function
