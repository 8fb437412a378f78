// What one API call costs on top of the HTTP exchange itself, against the local sandbox:
// a bare libcurl POST of the same envelope, our Call (cookie store persisted to a file,
// as the provider runs it, and kept in memory only), each from one thread and from ten.
// Then the same against a sandbox that takes 20 ms per reply, the order of a real
// registrar: the summary gives the overhead per call and how close ten threads come to
// the ideal 500 calls per second.
//
// The client echoes every reply on descriptor 1, which is pointed at /dev/null while the
// benchmarks run; the results go to the original standard output.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "sandbox/sandbox.h"
#include "zarvo/internal/api/client.h"

namespace {

using tools::sandbox::Fault;
using tools::sandbox::Sandbox;
using zarvo::internal::api::Client;

constexpr const char* kMethod = "bench.call";
constexpr const char* kEnvelope = R"({"method":"bench.call","params":{"id":4711,"wide":2}})";
constexpr const char* kReply = R"({"code":1000,"msg":"Command completed successfully",)"
                               R"("resData":{"id":4711,"name":"example.com"}})";
constexpr int kThreads = 10;
constexpr auto kDelay = std::chrono::milliseconds(20);

size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// A plain libcurl POST of the same envelope over a kept-alive connection: the floor that
// any client on libcurl starts from.
void BarePost(benchmark::State& state, std::string url) {
  CURL* easy = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");
  std::string body;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, kEnvelope);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  for (auto _ : state) {
    body.clear();
    if (curl_easy_perform(easy) != CURLE_OK) {
      state.SkipWithError("curl_easy_perform failed");
      break;
    }
    benchmark::DoNotOptimize(body.data());
  }
  state.counters["calls_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
}

void OurCall(benchmark::State& state, std::shared_ptr<Client> client) {
  auto ctx = tfplugin::Context::Background();
  zarvo::internal::api::Params params = {{"id", 4711}, {"wide", 2}};
  for (auto _ : state) {
    auto response = client->Call(ctx, kMethod, params);
    if (!response.has_value() || response->Code() != 1000) {
      state.SkipWithError(response ? "unexpected result code" : response.error().Message().c_str());
      break;
    }
  }
  state.counters["calls_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

std::shared_ptr<Client> MakeClient(const std::string& url, const std::string& cookie_file) {
  zarvo::internal::api::ClientOptions options;
  if (cookie_file.empty()) {
    options.cookie_jar.no_persist = true;
  } else {
    options.cookie_jar.filename = cookie_file;
  }
  auto client = zarvo::internal::api::NewClient(
      "bench", "bench-password", *zarvo::internal::api::Url::Parse(url), nullptr, false, options);
  if (!client) {
    std::fprintf(stderr, "NewClient: %s\n", client.error().Message().c_str());
    std::exit(1);
  }
  return *client;
}

std::unique_ptr<Sandbox> StartSandbox(std::chrono::milliseconds delay) {
  tools::sandbox::SandboxOptions options;
  options.threads = 64;
  auto sandbox = Sandbox::Start(options);
  if (!sandbox) {
    std::fprintf(stderr, "sandbox: %s\n", sandbox.error().c_str());
    std::exit(1);
  }
  Fault reply = Fault::Body(kReply);
  reply.delay = delay;
  (*sandbox)->SetFault(kMethod, reply);
  return std::move(sandbox).value();
}

// Keeps the mean wall time per call of every run, for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      // With repetitions the mean comes after the single runs and replaces them.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean") continue;
      std::string key = run.run_name.function_name + "/threads:" + std::to_string(run.threads);
      double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
      per_call_[key] = run.GetAdjustedRealTime() / unit;
      cpu_per_call_[key] = run.GetAdjustedCPUTime() / unit;
      if (run.counters.count("calls_per_s")) rate_[key] = run.counters.at("calls_per_s").value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Summarize(std::ostream& out) const {
    auto time = [&](const std::string& name) {
      auto it = per_call_.find(name);
      return it == per_call_.end() ? -1.0 : it->second;
    };
    auto cpu = [&](const std::string& name) {
      auto it = cpu_per_call_.find(name);
      return it == cpu_per_call_.end() ? -1.0 : it->second;
    };
    auto rate = [&](const std::string& name) {
      auto it = rate_.find(name);
      return it == rate_.end() ? -1.0 : it->second;
    };
    char line[256];
    out << "\nSummary\n";
    for (const char* sandbox : {"fast", "delay20ms"}) {
      std::string bare = std::string("bare_curl_post/") + sandbox + "/threads:1";
      for (const char* jar : {"file_jar", "memory_jar"}) {
        std::string call = std::string("call/") + jar + "/" + sandbox + "/threads:1";
        // Wall time is what a caller waits; the calling thread's CPU time is steadier on a
        // shared machine.
        std::snprintf(line, sizeof line,
                      "  %-10s %-10s overhead per call over bare POST: %8.1f us wall, %6.1f us "
                      "CPU\n",
                      sandbox, jar, (time(call) - time(bare)) * 1e6, (cpu(call) - cpu(bare)) * 1e6);
        out << line;
      }
    }
    for (const char* jar : {"file_jar", "memory_jar"}) {
      std::string threaded = std::string("call/") + jar + "/delay20ms/threads:10";
      double r = rate(threaded);
      std::snprintf(line, sizeof line,
                    "  delay20ms  %-10s 10 threads: %6.1f calls/s = %.3f of the ideal 500/s\n", jar,
                    r, r / 500.0);
      out << line;
    }
  }

 private:
  std::map<std::string, double> per_call_;
  std::map<std::string, double> cpu_per_call_;
  std::map<std::string, double> rate_;
};

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::fflush(stdout);
  int results_fd = dup(STDOUT_FILENO);
  int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, STDOUT_FILENO);
  close(null_fd);
  std::ofstream results("/proc/self/fd/" + std::to_string(results_fd));

  auto dir = std::filesystem::temp_directory_path() / ("bench-client-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);

  struct Setup {
    const char* name;
    std::chrono::milliseconds delay;
    double min_time;
  };
  std::vector<std::unique_ptr<Sandbox>> sandboxes;
  for (const Setup& setup :
       {Setup{"fast", std::chrono::milliseconds(0), 1.0}, Setup{"delay20ms", kDelay, 3.0}}) {
    sandboxes.push_back(StartSandbox(setup.delay));
    std::string url = sandboxes.back()->Url();
    std::string name = setup.name;
    auto file_jar = MakeClient(url, (dir / (name + "-cookies.json")).string());
    auto memory_jar = MakeClient(url, "");
    for (int threads : {1, kThreads}) {
      benchmark::RegisterBenchmark(("bare_curl_post/" + name).c_str(), BarePost, url)
          ->Threads(threads)
          ->UseRealTime()
          ->MinTime(setup.min_time)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("call/file_jar/" + name).c_str(), OurCall, file_jar)
          ->Threads(threads)
          ->UseRealTime()
          ->MinTime(setup.min_time)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("call/memory_jar/" + name).c_str(), OurCall, memory_jar)
          ->Threads(threads)
          ->UseRealTime()
          ->MinTime(setup.min_time)
          ->Unit(benchmark::kMicrosecond);
    }
  }

  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  reporter.SetOutputStream(&results);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summarize(results);
  benchmark::Shutdown();
  sandboxes.clear();
  std::filesystem::remove_all(dir);
  return 0;
}
