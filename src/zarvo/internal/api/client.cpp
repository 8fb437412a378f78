#include "zarvo/internal/api/client.h"

#include "tfplugin/go_quote.h"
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
    return Error::Wrap("could not execute rpc request: %w",
                       "Post " + tfplugin::GoQuote(base_url_.String()) + ": " + reason);
  };
  return zone_listings_->Get(ctx, domain, request);
}

Result<Response> Client::Logout(const tfplugin::ContextPtr& ctx) const {
  return CallNoParams(ctx, "account.logout");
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

  if (auto saved = jar_->Save(); !saved) {
    return Fail(Error::Wrap("could not save cookies: %w", saved.error()));
  }

  if (!ctx) return Fail(Error::Wrap("could not create rpc request: %w", "net/http: nil Context"));
  auto url = Url::Parse(base_url_.String());
  if (!url) return Fail(Error::Wrap("could not create rpc request: %w", url.error()));

  auto response =
      http_client_->Post(ctx, url->String(), request.value(), kContentType, *jar_, expect_body);
  if (!response) return Fail(Error::Wrap("could not execute rpc request: %w", response.error()));

  std::optional<Response> decoded;
  if (expect_body) {
    if (response->body_error) {
      return Fail(Error::Wrap("could not read rpc response: %w", *response->body_error));
    }
    const std::string& body = response->body;
    WriteStdout(Labelled("Response", method, body));
    auto parsed = Response::Decode(body);
    if (!parsed) {
      return Fail(
          WrapBetween("could not unmarshal rpc response to json: ", parsed.error(),
                      ", " + shown() + ", " + base_url_.String() + ", " + response->status_line));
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
