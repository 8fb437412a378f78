// Large zones through the test host: N records of one domain created, refreshed and
// destroyed by P concurrent workers (Terraform's default parallelism is 10), against the
// sandbox registrar answering each call after a fixed latency. Runs once with the shared
// zone listings off (ZARVO_ZONE_LISTING_MAX_AGE=0) and once with the default, and prints
// per phase the API calls, the reply bytes and the wall time.
//
//   bench_zones [--records N] [--latency-ms MS] [--parallelism P]
//
// A scenario, not a Google Benchmark: one run of each phase is the figure, and the call
// counts do not vary from run to run in the way times do.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/sandbox.h"
#include "tfhost/host.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using tfplugin::Value;
using tools::sandbox::MethodStats;
using tools::sandbox::Sandbox;

constexpr char kRecord[] = "zarvo_nameserver_record";
constexpr char kDomain[] = "bench-zone.example";

struct Settings {
  int records = 300;
  int latency_ms = 50;
  int parallelism = 10;
};

struct PhaseFigures {
  std::string phase;
  int64_t listings = 0;
  int64_t other_calls = 0;
  int64_t reply_bytes = 0;
  double seconds = 0;
  int failures = 0;
};

// Runs work(i) for i in [0, n) on `parallelism` threads.
void ForEach(int n, int parallelism, const std::function<void(int)>& work) {
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < parallelism; ++w) {
    workers.emplace_back([&] {
      for (int i = next++; i < n; i = next++) work(i);
    });
  }
  for (auto& t : workers) t.join();
}

PhaseFigures Delta(const std::string& phase, const std::map<std::string, MethodStats>& before,
                   const std::map<std::string, MethodStats>& after, double seconds, int failures) {
  PhaseFigures f{phase};
  for (const auto& [method, s] : after) {
    MethodStats b;
    if (auto it = before.find(method); it != before.end()) b = it->second;
    int64_t calls = s.calls - b.calls;
    (method == "nameserver.info" ? f.listings : f.other_calls) += calls;
    f.reply_bytes += s.reply_bytes - b.reply_bytes;
  }
  f.seconds = seconds;
  f.failures = failures;
  return f;
}

class Run {
 public:
  Run(const Settings& settings, bool sharing) : settings_(settings), sharing_(sharing) {}

  bool Start() {
    tools::sandbox::SandboxOptions options;
    options.latency = std::chrono::milliseconds(settings_.latency_ms);
    options.threads = settings_.parallelism * 2 + 4;
    auto sandbox = Sandbox::Start(options);
    if (!sandbox) return Fail("sandbox: " + sandbox.error());
    sandbox_ = std::move(*sandbox);

    dir_ = std::filesystem::temp_directory_path() /
           ("bench-zones-" + std::to_string(::getpid()) + (sharing_ ? "-on" : "-off"));
    std::filesystem::create_directories(dir_);
    if (!Launch()) return false;

    for (int i = 0; i < settings_.records; ++i) {
      auto c = host_->ConfigValue(kRecord, {{"domain", kDomain},
                                            {"name", "host" + std::to_string(i)},
                                            {"type", "A"},
                                            {"content", "192.0.2." + std::to_string(i % 250 + 1)},
                                            {"ttl", 300 + i}});
      if (!c) return Fail("record configuration: " + c.error());
      configs_.push_back(*c);
    }
    states_.assign(configs_.size(), Value::Null(host_->Schema(kRecord)->type));
    return true;
  }

  // terraform apply of every record: each is planned and created, its create reading the
  // new record back.
  PhaseFigures Apply() {
    return Phase("apply (create)", [&](int i) {
      auto o = host_->ApplyConfig(kRecord, states_[i], configs_[i]);
      states_[i] = o.state;
      return !tfhost::HasError(o.diags) && !o.state.IsNull();
    });
  }

  // terraform plan: every record refreshed and planned, with nothing to change.
  PhaseFigures Plan() {
    return Phase("plan (refresh)", [&](int i) {
      auto o = host_->PlanOnly(kRecord, states_[i], configs_[i]);
      return !tfhost::HasError(o.diags) && o.action == tfhost::Action::NoOp;
    });
  }

  // terraform destroy: a refresh of every record, then every delete.
  PhaseFigures Destroy() {
    if (!Relaunch()) return {"destroy", 0, 0, 0, 0, settings_.records};
    auto before = sandbox_->Stats();
    auto start = Clock::now();
    std::atomic<int> failures{0};
    ForEach(settings_.records, settings_.parallelism, [&](int i) {
      auto o = host_->Refresh(kRecord, states_[i]);
      if (tfhost::HasError(o.diags) || o.state.IsNull()) ++failures;
      states_[i] = o.state;
    });
    ForEach(settings_.records, settings_.parallelism, [&](int i) {
      Value none = Value::Null(states_[i].type());
      auto r = host_->Apply(kRecord, states_[i], none, none);
      if (tfhost::HasError(r.diags)) ++failures;
    });
    return Delta("destroy", before, sandbox_->Stats(),
                 std::chrono::duration<double>(Clock::now() - start).count(), failures);
  }

  bool Finish() {
    bool clean = StopProvider() && clean_;
    sandbox_->Stop();
    std::filesystem::remove_all(dir_);
    return clean;
  }

 private:
  // Each terraform command starts the provider afresh, so each phase does too: no
  // listing outlives the phase that fetched it.
  bool Launch() {
    tfhost::LaunchOptions launch;
    launch.executable = ZARVO_PROVIDER_PATH;
    launch.env["ZARVO_COOKIE_FILE"] = (dir_ / "cookies.json").string();
    launch.env["ZARVO_ZONE_LISTING_MAX_AGE"] =
        sharing_ ? std::optional<std::string>() : std::optional<std::string>("0");
    auto host = tfhost::Host::Launch(launch);
    if (!host) return Fail("launch: " + host.error());
    host_ = std::move(*host);
    auto config = host_->ProviderConfigValue({{"api_url", sandbox_->Url()},
                                              {"username", "sandbox-user"},
                                              {"password", "sandbox-password"}});
    if (!config) return Fail("provider configuration: " + config.error());
    auto diags = host_->Configure(*config);
    if (tfhost::HasError(diags)) return Fail("configure: " + tfhost::ToString(diags));
    return true;
  }

  bool StopProvider() {
    if (!host_) return true;
    bool clean = host_->violations().empty();
    if (!clean) std::fprintf(stderr, "protocol violations seen by the host\n");
    (void)host_->Shutdown();
    host_.reset();
    return clean;
  }

  bool Relaunch() {
    clean_ = StopProvider() && clean_;
    return Launch();
  }

  bool Fail(const std::string& why) {
    std::fprintf(stderr, "bench_zones: %s\n", why.c_str());
    return false;
  }

  PhaseFigures Phase(const std::string& name, const std::function<bool(int)>& one) {
    if (!Relaunch()) return {name, 0, 0, 0, 0, settings_.records};
    auto before = sandbox_->Stats();
    auto start = Clock::now();
    std::atomic<int> failures{0};
    ForEach(settings_.records, settings_.parallelism, [&](int i) {
      if (!one(i)) ++failures;
    });
    return Delta(name, before, sandbox_->Stats(),
                 std::chrono::duration<double>(Clock::now() - start).count(), failures);
  }

  const Settings settings_;
  const bool sharing_;
  std::unique_ptr<Sandbox> sandbox_;
  std::filesystem::path dir_;
  std::unique_ptr<tfhost::Host> host_;
  bool clean_ = true;  // no protocol violations in the providers stopped so far
  std::vector<Value> configs_;
  std::vector<Value> states_;
};

bool ParseFlag(int argc, char** argv, int& i, const char* flag, int& out) {
  if (std::string(argv[i]) != flag || i + 1 >= argc) return false;
  char* end = nullptr;
  long v = std::strtol(argv[++i], &end, 10);
  if (*end != '\0' || v < 0) {
    std::fprintf(stderr, "invalid %s: %s\n", flag, argv[i]);
    std::exit(2);
  }
  out = static_cast<int>(v);
  return true;
}

std::string Bytes(int64_t n) {
  char buf[32];
  if (n >= 1000000) {
    std::snprintf(buf, sizeof buf, "%.1f MB", n / 1e6);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f kB", n / 1e3);
  }
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    if (ParseFlag(argc, argv, i, "--records", s.records) ||
        ParseFlag(argc, argv, i, "--latency-ms", s.latency_ms) ||
        ParseFlag(argc, argv, i, "--parallelism", s.parallelism)) {
      continue;
    }
    std::fprintf(stderr, "usage: bench_zones [--records N] [--latency-ms MS] [--parallelism P]\n");
    return 2;
  }
  if (s.parallelism < 1) s.parallelism = 1;

  std::printf("%d records of one domain, %d ms per call, %d workers, through the test host\n\n",
              s.records, s.latency_ms, s.parallelism);
  std::printf("| sharing | phase | nameserver.info | other calls | reply bytes | wall |\n");
  std::printf("|---|---|---|---|---|---|\n");
  std::map<std::string, double> wall[2];
  bool ok = true;
  for (bool sharing : {false, true}) {
    Run run(s, sharing);
    if (!run.Start()) return 1;
    for (const PhaseFigures& f : {run.Apply(), run.Plan(), run.Destroy()}) {
      std::printf("| %s | %s | %lld | %lld | %s | %.2f s |\n", sharing ? "on" : "off",
                  f.phase.c_str(), static_cast<long long>(f.listings),
                  static_cast<long long>(f.other_calls), Bytes(f.reply_bytes).c_str(), f.seconds);
      wall[sharing][f.phase] = f.seconds;
      if (f.failures > 0) {
        std::fprintf(stderr, "%s: %d of %d records failed\n", f.phase.c_str(), f.failures,
                     s.records);
        ok = false;
      }
    }
    ok = run.Finish() && ok;
  }
  std::printf("\n");
  for (const auto& [phase, off] : wall[0]) {
    double on = wall[1][phase];
    std::printf("%s: %.1fx faster with sharing\n", phase.c_str(), on > 0 ? off / on : 0.0);
  }
  return ok ? 0 : 1;
}
