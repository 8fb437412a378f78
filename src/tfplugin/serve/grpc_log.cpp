/*
 * Installs a process-wide gRPC log hook that turns each gRPC log call into a structured record
 * with the module "provider.grpc".
 */
#include "tfplugin/serve/grpc_log.h"

#include <grpc/support/log.h>

#include <string>

#include "tfplugin/log.h"

namespace tfplugin::serve {

namespace {

void WriteGrpcRecord(gpr_log_func_args* args) {
  using tfplugin::log::Level;
  Level level = Level::Info;
  // Any other severity keeps the Info default.
  switch (args->severity) {
    case GPR_LOG_SEVERITY_DEBUG:
      level = Level::Debug;
      break;
    case GPR_LOG_SEVERITY_INFO:
      level = Level::Info;
      break;
    case GPR_LOG_SEVERITY_ERROR:
      level = Level::Error;
      break;
  }
  // A missing file name gives a caller such as ":42".
  std::string caller = std::string(args->file ? args->file : "") + ":" + std::to_string(args->line);
  tfplugin::log::Write(level, args->message ? args->message : "",
                       {{"@module", "provider.grpc"}, {"@caller", caller}});
}

}  // namespace

void RouteGrpcLogging() { gpr_set_log_function(WriteGrpcRecord); }

}  // namespace tfplugin::serve
