#include "tfplugin/plugin.h"
#include "tfplugin/serve/command_line.h"
#include "widget_provider.h"

int main(int argc, char** argv) {
  auto cl = tfplugin::serve::ParseCommandLine(argc, argv);
  if (cl.exit_status) return *cl.exit_status;
  return tfplugin::Serve({testprovider::WidgetProvider, cl.debug, "provider"});
}
