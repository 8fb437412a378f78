#include "zarvo/internal/api/retry_policy.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace zarvo::internal::api {

MethodKind MethodKindOf(std::string_view method) {
  if (method.ends_with(".info") || method == "dnssec.listkeys") return MethodKind::Read;
  return MethodKind::Write;
}

bool ShouldRetry(MethodKind kind, const AttemptOutcome& outcome) {
  switch (outcome.failure) {
    case TransportFailure::NotConnected:
    case TransportFailure::TlsHandshake:
      return true;
    case TransportFailure::Timeout:
    case TransportFailure::Dropped:
      return kind == MethodKind::Read;
    case TransportFailure::Cancelled:
    case TransportFailure::Other:
      return false;
    case TransportFailure::None:
      break;
  }
  switch (outcome.status) {
    case 429:
    case 503:
      return true;
    case 502:
    case 504:
      return kind == MethodKind::Read;
    default:
      return false;
  }
}

bool OutcomeUnknown(const AttemptOutcome& outcome) {
  switch (outcome.failure) {
    case TransportFailure::Timeout:
    case TransportFailure::Dropped:
      return true;
    case TransportFailure::None:
      return outcome.status == 502 || outcome.status == 504;
    default:
      return false;
  }
}

std::chrono::milliseconds RetryWait(const RetryTiming& timing, int retry, double jitter,
                                    std::optional<std::chrono::milliseconds> retry_after) {
  if (retry_after) return std::min(*retry_after, timing.max_retry_after);
  double wait = static_cast<double>(timing.first_wait.count());
  for (int i = 1; i < retry && wait < static_cast<double>(timing.max_wait.count()); ++i) wait *= 2;
  wait = std::min(wait, static_cast<double>(timing.max_wait.count()));
  jitter = std::clamp(jitter, 0.0, 1.0);
  return std::chrono::milliseconds(std::llround(wait * (0.75 + 0.5 * jitter)));
}

std::optional<std::chrono::milliseconds> ParseRetryAfter(
    std::string_view value, std::chrono::system_clock::time_point now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  if (value.find_first_not_of("0123456789") == std::string_view::npos) {
    // Past ten digits the number is beyond any cap; it is read as the longest wait.
    if (value.size() > 10) return std::chrono::milliseconds::max();
    return std::chrono::seconds(std::stoll(std::string(value)));
  }
  time_t at = curl_getdate(std::string(value).c_str(), nullptr);
  if (at == -1) return std::nullopt;
  auto when = std::chrono::system_clock::from_time_t(at);
  if (when <= now) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(when - now);
}

}  // namespace zarvo::internal::api
