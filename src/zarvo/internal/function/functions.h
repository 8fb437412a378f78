// The registry of the provider's functions: the one place that names them. Terraform
// calls them as provider::zarvo::<name>(...).
#pragma once

#include <map>
#include <string>

#include "tfplugin/function.h"

namespace zarvo::internal::function {

std::map<std::string, tfplugin::Function> Registry();

}  // namespace zarvo::internal::function
