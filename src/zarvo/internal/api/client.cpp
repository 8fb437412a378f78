#include "zarvo/internal/api/client.h"

#include <algorithm>
#include <cstdio>

#include "tfplugin/go_quote.h"
#include "tfplugin/log.h"
#include "zarvo/internal/api/json_form.h"
#include "zarvo/internal/api/stdout_echo.h"

namespace zarvo::internal::api {

namespace {

constexpr std::string_view kContentType = "application/json; charset=UTF-8";

bool IsCredential(const std::string& name) { return name == "pass" || name == "tan"; }

// An error that reads `prefix`, the cause's message, then `suffix`, with the cause kept
// reachable. Error::Wrap replaces every "%w" of its format, so a suffix that happens to
// contain "%w" (it quotes request and reply texts) is joined to the message instead.
Error WrapBetween(const std::string& prefix, const Error& cause, const std::string& suffix) {
  if (suffix.find("%w") == std::string::npos && prefix.find("%w") == std::string::npos) {
    return Error::Wrap(prefix + "%w" + suffix, cause);
  }
  return Error(prefix + cause.Message() + suffix);
}

std::string FormatWait(std::chrono::milliseconds wait) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2fs", static_cast<double>(wait.count()) / 1000.0);
  return text;
}

std::string AttemptsNote(int attempts) {
  return attempts > 1 ? " (gave up after " + std::to_string(attempts) + " attempts)" : "";
}

std::string UnknownOutcomeNote(std::string_view method) {
  return "; the registrar may have carried out this " + std::string(method) +
         " all the same: a refresh or an import will show whether it did";
}

std::string Labelled(std::string_view label, std::string_view method, std::string_view text) {
  std::string out;
  out.reserve(label.size() + method.size() + text.size() + 5);
  out += label;
  out += " (";
  out += method;
  out += "): ";
  out += text;
  return out;
}

}  // namespace

Result<std::string> EncodeRequest(std::string_view method, const Params& params,
                                  bool mask_credentials) {
  nlohmann::json envelope = nlohmann::json::object();
  envelope["method"] = std::string(method);
  nlohmann::json& body = envelope["params"] = nlohmann::json::object();
  for (const auto& [name, value] : params) {
    body[name] = (mask_credentials && IsCredential(name)) ? nlohmann::json(kCredentialMask) : value;
  }
  return MarshalJson(envelope);
}

Result<std::shared_ptr<Client>> NewClient(std::string username, std::string password, Url base_url,
                                          std::shared_ptr<Logger> logger, bool debug) {
  return NewClient(std::move(username), std::move(password), std::move(base_url), std::move(logger),
                   debug, ClientOptions{});
}

Result<std::shared_ptr<Client>> NewClient(std::string username, std::string password, Url base_url,
                                          std::shared_ptr<Logger> logger, bool debug,
                                          const ClientOptions& options) {
  if (!logger) logger = std::make_shared<DiscardLogger>();
  logger->Info(logger->Verbosity() + 10, "initializing new http client");

  std::shared_ptr<SessionCookies> jar = options.cookies;
  if (!jar) {
    auto created = CookieJar::New(options.cookie_jar);
    if (!created) {
      return Fail(Error::Wrap("could not create http client cookie jar: %w", created.error()));
    }
    jar = std::make_shared<JarSessionCookies>(std::move(created).value());
  }

  auto transport = HttpTransport::New();
  if (!transport) return Fail(Error::Wrap("could not create http client: %w", transport.error()));

  std::shared_ptr<Client> client(new Client());
  client->http_client_ = std::move(transport).value();
  client->logger_ = std::move(logger);
  client->base_url_ = std::move(base_url);
  client->username_ = std::move(username);
  client->password_ = std::move(password);
  client->debug_ = debug;
  client->jar_ = std::move(jar);
  ZoneListings::Options listing_options;
  listing_options.max_age = options.zone_listing_max_age;
  client->zone_listings_ = std::make_unique<ZoneListings>(listing_options);
  client->max_retries_ = std::max(0, options.max_retries);
  client->retry_timing_ = options.retry_timing;
  client->jitter_.seed(std::random_device{}());
  return client;
}

Result<Response> Client::Call(const tfplugin::ContextPtr& ctx, std::string_view method,
                              const Params& params) const {
  auto result = DoCall(ctx, method, params, true);
  if (!result) return Fail(std::move(result).error());
  return std::move(*result.value());
}

Result<Response> Client::CallNoParams(const tfplugin::ContextPtr& ctx,
                                      std::string_view method) const {
  return Call(ctx, method, Params{});
}

Result<void> Client::CallNoResponseBody(const tfplugin::ContextPtr& ctx, std::string_view method,
                                        const Params& params) const {
  auto result = DoCall(ctx, method, params, false);
  if (!result) return Fail(std::move(result).error());
  return {};
}

Result<std::shared_ptr<const Response>> Client::ListZone(
    const tfplugin::ContextPtr& ctx, std::string_view domain,
    const std::function<bool(const Response&)>& reusable) const {
  const std::string name(domain);
  ZoneListings::Request request;
  request.fetch = [&]() -> ZoneListings::Listing {
    auto reply = Call(ctx, "nameserver.info", {{"domain", name}});
    if (!reply) return Fail(std::move(reply).error());
    return std::make_shared<const Response>(std::move(reply).value());
  };
  request.reusable = reusable;
  // Worded as the transport words a request its context ended, since that is what this
  // read would have reported had it sent its own.
  request.cancelled = [this](const std::string& reason) {
    return Error::Wrap("could not execute rpc request: %w", PostError(base_url_.String(), reason));
  };
  return zone_listings_->Get(ctx, domain, request);
}

Result<Response> Client::Logout(const tfplugin::ContextPtr& ctx) const {
  return CallNoParams(ctx, "account.logout");
}

double Client::Jitter() const {
  std::lock_guard<std::mutex> lock(jitter_mu_);
  return std::uniform_real_distribution<double>(0.0, 1.0)(jitter_);
}

Result<std::optional<Response>> Client::DoCall(const tfplugin::ContextPtr& ctx,
                                               std::string_view method, const Params& params,
                                               bool expect_body) const {
  // Counted as done when this returns, however it ends: a write that failed may still
  // have been carried out.
  ZoneListings::Write zone_write = zone_listings_->BeginWrite(ZoneChangedBy(method, params));

  auto request = EncodeRequest(method, params, false);
  if (!request) {
    return Fail(
        Error::Wrap("could not marshal rpc request parameters to json: %w", request.error()));
  }
  // The masked text is what people see; it is made only when something shows it.
  std::optional<std::string> shown_request;
  auto shown = [&]() -> const std::string& {
    if (!shown_request) {
      auto masked = EncodeRequest(method, params, true);
      shown_request = masked ? std::move(masked).value() : std::string();
    }
    return *shown_request;
  };

  if (debug_) {
    std::string line = Labelled("Request", method, shown());
    WriteStdout(line);
    logger_->Info(logger_->Verbosity(), line);
  }

  const MethodKind kind = MethodKindOf(method);
  std::optional<Result<HttpResponse>> response;
  AttemptOutcome outcome;
  int attempts = 0;
  for (;;) {
    ++attempts;
    if (auto saved = jar_->Save(); !saved) {
      return Fail(Error::Wrap("could not save cookies: %w", saved.error()));
    }
    if (!ctx) return Fail(Error::Wrap("could not create rpc request: %w", "net/http: nil Context"));
    auto url = Url::Parse(base_url_.String());
    if (!url) return Fail(Error::Wrap("could not create rpc request: %w", url.error()));

    response.emplace(http_client_->Post(ctx, url->String(), request.value(), kContentType, *jar_,
                                        expect_body, &outcome));
    if (attempts > max_retries_ || !ShouldRetry(kind, outcome)) break;

    std::optional<std::chrono::milliseconds> retry_after;
    if (response->has_value() && (*response)->retry_after) {
      retry_after = ParseRetryAfter(*(*response)->retry_after, std::chrono::system_clock::now());
    }
    auto wait = RetryWait(retry_timing_, attempts, Jitter(), retry_after);
    std::string cause =
        response->has_value() ? "HTTP " + (*response)->status_line : response->error().Message();
    if (response->has_value() && (*response)->body_error) {
      cause = (*response)->body_error->Message();
    }
    tfplugin::log::Write(
        tfplugin::log::Level::Warn, "retrying a failed API call",
        {{"method", std::string(method)},
         {"attempt", std::to_string(attempts) + " of " + std::to_string(max_retries_ + 1)},
         {"cause", cause},
         {"wait", FormatWait(wait)}});
    if (!ctx->SleepFor(wait)) {
      return Fail(Error::Wrap("could not execute rpc request: %w",
                              PostError(url->String(), ctx->Err().value_or("context canceled") +
                                                           AttemptsNote(attempts))));
    }
  }

  // What a failure's message adds: how often it was tried, and for a write that may have
  // reached the registrar, that it may have been carried out.
  const bool changes_objects = !std::string_view(method).starts_with("account.");
  const std::string note = AttemptsNote(attempts) +
                           (kind == MethodKind::Write && changes_objects && OutcomeUnknown(outcome)
                                ? UnknownOutcomeNote(method)
                                : std::string());
  if (!response->has_value()) {
    return Fail(Error::Wrap("could not execute rpc request: %w" + note, response->error()));
  }
  HttpResponse& reply = response->value();

  std::optional<Response> decoded;
  if (expect_body) {
    if (reply.body_error) {
      return Fail(Error::Wrap("could not read rpc response: %w" + note, *reply.body_error));
    }
    const std::string& body = reply.body;
    WriteStdout(Labelled("Response", method, body));
    auto parsed = Response::Decode(body);
    if (!parsed) {
      return Fail(WrapBetween(
          "could not unmarshal rpc response to json: ", parsed.error(),
          ", " + shown() + ", " + base_url_.String() + ", " + reply.status_line + note));
    }
    if (debug_) logger_->Info(logger_->Verbosity(), Labelled("Response", method, body));
    decoded = std::move(parsed).value();
  }

  if (auto saved = jar_->Save(); !saved) {
    return Fail(Error::Wrap("could not save cookies: %w", saved.error()));
  }
  return decoded;
}

}  // namespace zarvo::internal::api
