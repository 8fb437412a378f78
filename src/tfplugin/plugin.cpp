#include "tfplugin/plugin.h"

#include "tfplugin/server/provider_service.h"
#include "tfplugin/serve/serve.h"

namespace tfplugin {

int Serve(const ServeOpts& opts) {
  server::ProviderService service(opts.provider_func());
  serve::ServeConfig cfg;
  cfg.services.push_back(&service);
  cfg.debug = opts.debug;
  cfg.provider_address = opts.provider_address;
  cfg.on_shutdown = [&service] { service.StopAll(); };
  return serve::Run(cfg);
}

}  // namespace tfplugin
