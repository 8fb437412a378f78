// When a failed API call is worth repeating, and how long to wait before it: pure
// functions, so that the rules can be read and tested apart from the waiting.
//
// Registrars rate-limit, and their front ends fail now and then; one such reply should
// not fail a whole apply. A call is repeated only when the registrar did not act on it,
// or when acting on it twice does no harm:
//  - any method: no connection, a failed TLS handshake, HTTP 429 and 503 (refused
//    before it was carried out);
//  - reading methods also: HTTP 502 and 504, a timeout, a connection dropped after the
//    request went out (a read may run twice);
//  - a write whose outcome is unknown is never repeated: its error says that the
//    registrar may have carried it out.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::internal::api {

enum class MethodKind { Read, Write };

// "account.info", every "*.info" method and "dnssec.listkeys" read; the rest may write.
MethodKind MethodKindOf(std::string_view method);

// How an attempt ended below the level of the reply's content.
enum class TransportFailure {
  None,          // a whole response arrived
  NotConnected,  // no connection was made; the request never left
  TlsHandshake,  // the TLS handshake failed; the request never left
  Timeout,       // the transport gave up waiting, perhaps after the request left
  Dropped,       // the connection ended after the request left, before the whole reply
  Cancelled,     // the caller's context ended
  Other,         // anything else: a bad URL, too many redirects, an untrusted certificate
};

struct AttemptOutcome {
  TransportFailure failure = TransportFailure::None;
  int status = 0;  // the HTTP status, when a response head arrived
};

bool ShouldRetry(MethodKind kind, const AttemptOutcome& outcome);

// Whether a write that ended this way may have been carried out by the registrar,
// although it failed on the way: what a read would have been retried for after the
// request left. A cancellation is the caller's own doing and says so itself.
bool OutcomeUnknown(const AttemptOutcome& outcome);

struct RetryTiming {
  std::chrono::milliseconds first_wait{500};
  std::chrono::milliseconds max_wait{8000};
  // A Retry-After longer than this is cut to it.
  std::chrono::milliseconds max_retry_after{30000};
};

// The wait before retry number `retry` (1 for the first): first_wait doubled with each
// retry, capped, then spread by `jitter` in [0, 1) over 75 % to 125 % of itself, so that
// several clients refused at once do not come back at once. A Retry-After takes its
// place, up to its cap.
std::chrono::milliseconds RetryWait(const RetryTiming& timing, int retry, double jitter,
                                    std::optional<std::chrono::milliseconds> retry_after);

// A Retry-After header: delay-seconds or an HTTP date (IMF-fixdate, RFC 850 or asctime);
// nothing when it is neither. A date in the past is no wait.
std::optional<std::chrono::milliseconds> ParseRetryAfter(std::string_view value,
                                                         std::chrono::system_clock::time_point now);

}  // namespace zarvo::internal::api
