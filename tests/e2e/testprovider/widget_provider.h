// A provider that exists only for the framework's end-to-end tests. Its one resource
// type, "testfw_widget", exercises what real resources use: defaults, computed values,
// forces-replacement, a set of blocks, a map, a set of strings, a sensitive value,
// validators and import. Widgets live as JSON files in the directory named by the
// provider's "store_dir" setting, so that several provider processes share them.
#pragma once

#include <memory>

#include "tfplugin/provider.h"

namespace testprovider {

std::shared_ptr<tfplugin::Provider> WidgetProvider();

}  // namespace testprovider
