// zarvo-sandbox: runs the local registrar until interrupted, for demos and manual tests.
//
//   zarvo-sandbox [--port N] [--host H] [--user U] [--pass P] [--tan T]
//                 [--cert FILE --key FILE]
//
// Prints the endpoint URL on its first line; point the provider's "api_url" at it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sandbox/sandbox.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: zarvo-sandbox [--port N] [--host H] [--user U] [--pass P] [--tan T] "
               "[--cert FILE --key FILE]\n");
}

}  // namespace

int main(int argc, char** argv) {
  tools::sandbox::SandboxOptions options;
  options.port = 8080;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      Usage();
      return 0;
    }
    if (i + 1 >= argc) {
      Usage();
      return 2;
    }
    std::string value = argv[++i];
    if (flag == "--port") {
      char* end = nullptr;
      long port = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "invalid port: %s\n", value.c_str());
        return 2;
      }
      options.port = static_cast<int>(port);
    } else if (flag == "--host") {
      options.host = value;
    } else if (flag == "--user") {
      options.registrar.username = value;
    } else if (flag == "--pass") {
      options.registrar.password = value;
    } else if (flag == "--tan") {
      options.registrar.tan = value;
    } else if (flag == "--cert") {
      options.cert_file = value;
    } else if (flag == "--key") {
      options.key_file = value;
    } else {
      Usage();
      return 2;
    }
  }

  // Block the stop signals before any thread starts, so that only sigwait sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto sandbox = tools::sandbox::Sandbox::Start(options);
  if (!sandbox) {
    std::fprintf(stderr, "zarvo-sandbox: %s\n", sandbox.error().c_str());
    return 1;
  }
  std::printf("%s\n", (*sandbox)->Url().c_str());
  std::fprintf(stderr, "user %s; stop with Ctrl-C\n", options.registrar.username.c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop_signals, &signal);
  (*sandbox)->Stop();
  return 0;
}
