#include "tfplugin/log.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <nlohmann/json.hpp>

namespace tfplugin::log {

namespace {

std::atomic<int> g_fd{2};
std::mutex g_sink_mu;
std::function<void(std::string_view)> g_sink;  // guarded by g_sink_mu

Level ParseLevel(const char* s, Level fallback) {
  if (!s || !*s) return fallback;
  std::string v(s);
  for (auto& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (v == "TRACE" || v == "JSON") return Level::Trace;
  if (v == "DEBUG") return Level::Debug;
  if (v == "INFO") return Level::Info;
  if (v == "WARN") return Level::Warn;
  if (v == "ERROR") return Level::Error;
  if (v == "OFF") return Level::Off;
  return fallback;
}

Level LevelFromEnv() {
  const char* provider = std::getenv("TF_LOG_PROVIDER");
  if (provider && *provider) return ParseLevel(provider, Level::Trace);
  return ParseLevel(std::getenv("TF_LOG"), Level::Trace);
}

std::atomic<int> g_min_level{static_cast<int>(LevelFromEnv())};

std::string Timestamp() {
  auto now = std::chrono::system_clock::now();
  auto secs = std::chrono::system_clock::to_time_t(now);
  auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
      1000000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[40];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(buf + n, sizeof buf - n, ".%06lldZ", static_cast<long long>(micros));
  return buf;
}

void WriteAll(int fd, const std::string& s) {
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
}

}  // namespace

const char* LevelName(Level level) {
  switch (level) {
    case Level::Trace: return "trace";
    case Level::Debug: return "debug";
    case Level::Info: return "info";
    case Level::Warn: return "warn";
    case Level::Error: return "error";
    case Level::Off: return "off";
  }
  return "info";
}

std::string FormatRecord(Level level, std::string_view message, const Fields& fields) {
  nlohmann::ordered_json j;
  j["@level"] = LevelName(level);
  j["@message"] = std::string(message);
  j["@module"] = "provider";
  j["@timestamp"] = Timestamp();
  for (const auto& [k, v] : fields) j[k] = v;
  // Invalid UTF-8 in a message must not lose the record.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Write(Level level, std::string_view message, const Fields& fields) {
  if (static_cast<int>(level) < g_min_level.load(std::memory_order_relaxed)) return;
  std::string record = FormatRecord(level, message, fields);
  {
    std::lock_guard<std::mutex> lock(g_sink_mu);
    if (g_sink) {
      g_sink(record);
      return;
    }
  }
  record += '\n';
  // One write per record keeps concurrent records from interleaving.
  WriteAll(g_fd.load(std::memory_order_relaxed), record);
}

void StdLog(std::string_view line) {
  struct Prefix {
    std::string_view text;
    Level level;
  };
  static constexpr Prefix kPrefixes[] = {
      {"[TRACE]", Level::Trace}, {"[DEBUG]", Level::Debug}, {"[INFO]", Level::Info},
      {"[WARN]", Level::Warn},   {"[ERROR]", Level::Error}, {"[ERR]", Level::Error},
  };
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  Level level = Level::Info;
  for (const auto& p : kPrefixes) {
    if (line.substr(0, p.text.size()) == p.text) {
      level = p.level;
      line.remove_prefix(p.text.size());
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      break;
    }
  }
  Write(level, line);
}

void SetOutputFd(int fd) { g_fd.store(fd); }
void SetMinLevel(Level level) { g_min_level.store(static_cast<int>(level)); }
Level MinLevel() { return static_cast<Level>(g_min_level.load()); }

void SetSinkForTesting(std::function<void(std::string_view)> sink) {
  std::lock_guard<std::mutex> lock(g_sink_mu);
  g_sink = std::move(sink);
}

}  // namespace tfplugin::log
