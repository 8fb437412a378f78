// The registry of the provider's resource types: the one place that names them.
#pragma once

#include <map>
#include <string>

#include "tfplugin/provider.h"

namespace zarvo::internal::resource {

std::map<std::string, tfplugin::Resource> Registry();

}  // namespace zarvo::internal::resource
