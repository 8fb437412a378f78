// terraform-provider-zarvo: started by the host as a plugin (or by a person with -debug),
// it reads its one option and hands the provider to the framework's serving, which owns
// the process from then on.
#include "tfplugin/plugin.h"
#include "tfplugin/serve/command_line.h"
#include "zarvo/provider.h"

int main(int argc, char** argv) {
  tfplugin::serve::CommandLine command_line = tfplugin::serve::ParseCommandLine(argc, argv);
  if (command_line.exit_status) return *command_line.exit_status;

  tfplugin::ServeOpts opts;
  opts.provider_func = [] { return zarvo::Provider(); };
  opts.debug = command_line.debug;
  return tfplugin::Serve(opts);
}
