// Cost of the cookie store's saves, which every API call pays twice, alone and with threads
// of one process contending for the cookie file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zarvo/internal/api/cookie_jar.h"

namespace zarvo::internal::api {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUrl = "https://api.example.com/jsonrpc";

std::string NewTempDir() {
  char tmpl[] = "/tmp/bench-cookies-XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  return tmpl;
}

std::shared_ptr<CookieJar> NewJar(const std::string& dir) {
  CookieJarOptions options;
  options.filename = dir + "/cookies.json";
  auto jar = CookieJar::New(options);
  if (!jar) abort();
  return *jar;
}

// About what a logged-in session holds: a session cookie plus a few persistent ones.
void AddCookies(CookieJar& jar, int count) {
  std::vector<std::string> cookies;
  for (int i = 0; i < count; ++i) {
    cookies.push_back("cookie" + std::to_string(i) + "=" + std::string(32, 'a' + i % 26) +
                      (i % 2 ? "; Max-Age=86400; Path=/" : "; Secure; HttpOnly"));
  }
  jar.SetCookies(kUrl, cookies);
}

void SaveOrDie(CookieJar& jar, benchmark::State& state) {
  if (auto saved = jar.Save(); !saved) state.SkipWithError(saved.error().Message().c_str());
}

// A save with nothing new since the last one: the file is read and compared, not rewritten.
void BM_SaveUnchanged(benchmark::State& state) {
  std::string dir = NewTempDir();
  auto jar = NewJar(dir);
  AddCookies(*jar, static_cast<int>(state.range(0)));
  SaveOrDie(*jar, state);
  for (auto _ : state) SaveOrDie(*jar, state);
  fs::remove_all(dir);
}
BENCHMARK(BM_SaveUnchanged)->Arg(0)->Arg(10);

// A save after a request was sent: last-access times changed, so the file is rewritten.
void BM_SaveAfterLookup(benchmark::State& state) {
  std::string dir = NewTempDir();
  auto jar = NewJar(dir);
  AddCookies(*jar, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(jar->CookieHeader(kUrl));
    SaveOrDie(*jar, state);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_SaveAfterLookup)->Arg(0)->Arg(10);

// A save that finds the file rewritten by another jar (another process, in real life) and
// has to merge it before writing.
void BM_SaveAfterOtherWriter(benchmark::State& state) {
  std::string dir = NewTempDir();
  auto mine = NewJar(dir);
  auto theirs = NewJar(dir);
  AddCookies(*mine, static_cast<int>(state.range(0)));
  AddCookies(*theirs, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    benchmark::DoNotOptimize(theirs->CookieHeader(kUrl));
    SaveOrDie(*theirs, state);
    state.ResumeTiming();
    benchmark::DoNotOptimize(mine->CookieHeader(kUrl));
    SaveOrDie(*mine, state);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_SaveAfterOtherWriter)->Arg(10);

// One API call's cookie work: save, cookies for the request, cookies of the response, save.
void ApiCall(CookieJar& jar, benchmark::State& state) {
  SaveOrDie(jar, state);
  benchmark::DoNotOptimize(jar.CookieHeader(kUrl));
  jar.SetCookies(kUrl, {"cookie0=" + std::string(32, 'z')});
  SaveOrDie(jar, state);
}

void BM_ApiCall(benchmark::State& state) {
  std::string dir = NewTempDir();
  auto jar = NewJar(dir);
  AddCookies(*jar, 10);
  for (auto _ : state) ApiCall(*jar, state);
  fs::remove_all(dir);
}
BENCHMARK(BM_ApiCall);

// Threads of one process making API calls through one shared jar, as resource callbacks do.
std::string g_shared_dir;
std::shared_ptr<CookieJar> g_shared_jar;

void SetUpSharedJar(const benchmark::State&) {
  g_shared_dir = NewTempDir();
  g_shared_jar = NewJar(g_shared_dir);
  AddCookies(*g_shared_jar, 10);
}
void TearDownSharedJar(const benchmark::State&) {
  g_shared_jar.reset();
  fs::remove_all(g_shared_dir);
}

void BM_ContendedApiCalls(benchmark::State& state) {
  for (auto _ : state) ApiCall(*g_shared_jar, state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ContendedApiCalls)
    ->Setup(SetUpSharedJar)
    ->Teardown(TearDownSharedJar)
    ->ThreadRange(1, 8)
    ->UseRealTime();

// The same with one jar per thread on one file, the worst case for merging: every save
// finds the file written by someone else.
void BM_ContendedJars(benchmark::State& state) {
  auto jar = NewJar(g_shared_dir);
  AddCookies(*jar, 10);
  for (auto _ : state) ApiCall(*jar, state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ContendedJars)
    ->Setup(SetUpSharedJar)
    ->Teardown(TearDownSharedJar)
    ->ThreadRange(1, 8)
    ->UseRealTime();

}  // namespace
}  // namespace zarvo::internal::api

BENCHMARK_MAIN();
