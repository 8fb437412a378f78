// The registrar's JSON-RPC client: every API call of the provider goes through one
// `Client`, which posts the request envelope {"method": ..., "params": {...}} to the
// endpoint, echoes the reply on standard output, decodes it into a `Response` and keeps
// the API session in the cookie store, saved before and after every call. The client
// never judges a reply: HTTP status and result code are for the callers to examine.
//
// A `Client` never changes after construction and is shared by callbacks that run at the
// same time; all its calls are safe to make concurrently.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tfplugin/context.h"
#include "zarvo/internal/api/cookie_jar.h"
#include "zarvo/internal/api/error.h"
#include "zarvo/internal/api/http_transport.h"
#include "zarvo/internal/api/logger.h"
#include "zarvo/internal/api/response.h"
#include "zarvo/internal/api/retry_policy.h"
#include "zarvo/internal/api/session_cookies.h"
#include "zarvo/internal/api/url.h"
#include "zarvo/internal/api/zone_listings.h"

namespace zarvo::internal::api {

// Parameters of one API call, by name. The values of "pass" and "tan" are credentials:
// sent as given, masked in every text the client shows.
using Params = std::map<std::string, nlohmann::json>;

inline constexpr int kDefaultMaxRetries = 3;

// What takes the place of a credential's value in texts shown to people.
inline constexpr std::string_view kCredentialMask = "********";

struct ClientOptions {
  // Options of the persistent cookie store that NewClient creates.
  CookieJarOptions cookie_jar;
  // A cookie store to use instead of creating one.
  std::shared_ptr<SessionCookies> cookies;
  // How long one zone listing serves the reads of its domain; zero: every read lists.
  std::chrono::milliseconds zone_listing_max_age = kDefaultZoneListingMaxAge;
  // How often a call that failed on the way is repeated (see retry_policy.h); 0: never.
  int max_retries = kDefaultMaxRetries;
  RetryTiming retry_timing;
};

class Client {
 public:
  // Makes the call and decodes the reply body.
  Result<Response> Call(const tfplugin::ContextPtr& ctx, std::string_view method,
                        const Params& params) const;
  // Call with no parameters ("params" is an empty object).
  Result<Response> CallNoParams(const tfplugin::ContextPtr& ctx, std::string_view method) const;
  // Makes the call and returns once the reply head has arrived; the body is neither read,
  // echoed nor decoded.
  Result<void> CallNoResponseBody(const tfplugin::ContextPtr& ctx, std::string_view method,
                                  const Params& params) const;
  // The zone of `domain` as "nameserver.info" with only "domain" lists it, shared with the
  // other reads of that domain (see ZoneListings); a reply is kept for later reads only
  // when `reusable` says so. Every reply is echoed once, by the read that asked for it.
  Result<std::shared_ptr<const Response>> ListZone(
      const tfplugin::ContextPtr& ctx, std::string_view domain,
      const std::function<bool(const Response&)>& reusable) const;
  // Ends the API session ("account.logout").
  Result<Response> Logout(const tfplugin::ContextPtr& ctx) const;

  const Url& BaseURL() const { return base_url_; }
  const std::string& Username() const { return username_; }
  // Kept for the caller; the client's calls do not read it.
  const std::string& Password() const { return password_; }
  bool Debug() const { return debug_; }
  const std::shared_ptr<Logger>& GetLogger() const { return logger_; }
  const std::shared_ptr<SessionCookies>& Cookies() const { return jar_; }

 private:
  friend Result<std::shared_ptr<Client>> NewClient(std::string, std::string, Url,
                                                   std::shared_ptr<Logger>, bool,
                                                   const ClientOptions&);
  Client() = default;

  // The one call routine; the reply is decoded only when `expect_body` is set.
  Result<std::optional<Response>> DoCall(const tfplugin::ContextPtr& ctx, std::string_view method,
                                         const Params& params, bool expect_body) const;
  // A number in [0, 1) that spreads retry waits.
  double Jitter() const;

  std::unique_ptr<HttpTransport> http_client_;
  std::shared_ptr<Logger> logger_;
  Url base_url_;
  std::string username_;
  std::string password_;
  bool debug_ = false;
  std::shared_ptr<SessionCookies> jar_;
  // Shared state behind a const client: the listings lock their own state.
  std::unique_ptr<ZoneListings> zone_listings_;
  int max_retries_ = kDefaultMaxRetries;
  RetryTiming retry_timing_;
  mutable std::mutex jitter_mu_;
  mutable std::minstd_rand jitter_;  // guarded by jitter_mu_
};

// Builds a client for the endpoint `base_url` with the persistent cookie store at its
// default location (loading the session cookie file). Logs "initializing new http
// client" at a verbosity 10 above the logger's own. A null logger discards everything.
Result<std::shared_ptr<Client>> NewClient(std::string username, std::string password, Url base_url,
                                          std::shared_ptr<Logger> logger, bool debug);
Result<std::shared_ptr<Client>> NewClient(std::string username, std::string password, Url base_url,
                                          std::shared_ptr<Logger> logger, bool debug,
                                          const ClientOptions& options);

// The request envelope in the fixed JSON form; with `mask_credentials` the values of
// "pass" and "tan" read as kCredentialMask.
Result<std::string> EncodeRequest(std::string_view method, const Params& params,
                                  bool mask_credentials);

}  // namespace zarvo::internal::api
