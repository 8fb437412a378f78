// Start-up of terraform-provider-zarvo as the host launches it. Each run starts a fresh
// process: the host starts one per command and walk, so start-up is paid again and again.
//  - SpawnToHandshake: from posix_spawn to the complete handshake line, with and without
//    automatic mutual TLS (the server then generates its P-256 certificate).
//  - ResidentMemory: VmRSS of the provider after GetSchema and Configure (the login fails
//    fast against a closed local port, after the HTTP client has been set up).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "tfhost/host.h"
#include "tfhost/launcher.h"

namespace {

tfhost::LaunchOptions Options(bool tls) {
  tfhost::LaunchOptions options;
  // Another build of the executable can be compared by naming it in the environment.
  const char* other = std::getenv("STARTUP_BENCH_PROVIDER");
  options.executable = other && *other ? other : ZARVO_PROVIDER_PATH;
  options.auto_mtls = tls;
  options.env["ZARVO_COOKIE_FILE"] =
      (std::filesystem::temp_directory_path() /
       ("bench-startup-cookies-" + std::to_string(::getpid()) + ".json"))
          .string();
  return options;
}

// A field of /proc/<pid>/status in KiB ("VmRSS", "RssAnon", "RssFile").
double StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
  }
  return -1;
}

// CPU time of all the process's threads so far (ns, from schedstat): unlike the wall
// time, it hardly depends on what else runs on the machine.
double CpuMs(pid_t pid) {
  double ns = 0;
  std::string task_dir = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(task_dir)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double on_cpu = 0;
    if (schedstat >> on_cpu) ns += on_cpu;
  }
  return ns / 1e6;
}

void BM_SpawnToHandshake(benchmark::State& state) {
  bool tls = state.range(0) != 0;
  double cpu_ms = 0;
  for (auto _ : state) {
    auto plugin = tfhost::Plugin::Launch(Options(tls));
    if (!plugin) {
      state.SkipWithError(plugin.error().c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>((*plugin)->start_latency()).count());
    // Taken after the connection, so it includes serving the host's first connection.
    cpu_ms = CpuMs((*plugin)->pid());
    auto status = (*plugin)->Shutdown();
    if (!status || *status != 0) {
      state.SkipWithError("provider did not shut down cleanly");
      return;
    }
  }
  state.counters["process_cpu_ms"] = cpu_ms;
}
BENCHMARK(BM_SpawnToHandshake)
    ->ArgName("mtls")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(50)
    ->ReportAggregatesOnly(true);

void BM_ResidentMemory(benchmark::State& state) {
  double rss = 0;
  double anon = 0;
  double file = 0;
  for (auto _ : state) {
    auto host = tfhost::Host::Launch(Options(true));  // includes GetSchema
    if (!host) {
      state.SkipWithError(host.error().c_str());
      return;
    }
    auto config = (*host)->ProviderConfigValue(
        {{"api_url", "https://127.0.0.1:1/"}, {"username", "bench"}, {"password", "bench"}});
    if (!config) {
      state.SkipWithError(config.error().c_str());
      return;
    }
    (*host)->Configure(*config);
    pid_t pid = (*host)->plugin().pid();
    rss = StatusKiB(pid, "VmRSS");
    anon = StatusKiB(pid, "RssAnon");
    file = StatusKiB(pid, "RssFile");
    (void)(*host)->Shutdown();
  }
  // RssFile is the executable's pages that are mapped (shared with the page cache and
  // other instances); RssAnon is the process's own memory.
  state.counters["VmRSS_MiB"] = rss / 1024.0;
  state.counters["RssAnon_MiB"] = anon / 1024.0;
  state.counters["RssFile_MiB"] = file / 1024.0;
}
BENCHMARK(BM_ResidentMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
