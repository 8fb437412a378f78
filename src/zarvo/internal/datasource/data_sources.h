// The registry of the provider's data sources: the one place that names them.
#pragma once

#include <map>
#include <string>

#include "tfplugin/provider.h"

namespace zarvo::internal::datasource {

std::map<std::string, tfplugin::DataSource> Registry();

}  // namespace zarvo::internal::datasource
