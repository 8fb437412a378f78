// The one call a provider's main makes: build the provider definition and serve it to
// the host until the host shuts the process down.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tfplugin/provider.h"

namespace tfplugin {

struct ServeOpts {
  // Called once, when the server is set up.
  std::function<std::shared_ptr<Provider>()> provider_func;
  bool debug = false;
  // The provider address named in debug mode's reattach configuration.
  std::string provider_address = "provider";
};

// Returns the process's exit status.
int Serve(const ServeOpts& opts);

}  // namespace tfplugin
