#include "zarvo/provider.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "zarvo/internal/api/client.h"
#include "zarvo/internal/datasource/data_sources.h"
#include "zarvo/internal/function/functions.h"
#include "zarvo/internal/resource/resources.h"

namespace zarvo {

namespace api = internal::api;

namespace {

using internal::api::Client;
using tfplugin::Diagnostic;
using tfplugin::Diagnostics;
using tfplugin::ErrorDiag;

tfplugin::Block ProviderSchema() {
  using tfplugin::Schema;
  return {
      {"api_url", Schema::String().Optional().Description(
                      std::string("URL of the RPC API endpoint. Use `") + kProductionApiUrl +
                      "` for production and `" + kTestApiUrl + "` for tests. Defaults to `" +
                      kProductionApiUrl + "`; the environment variable `" + kApiUrlVariable +
                      "` stands in when it is not set")},
      {"username", Schema::String().Optional().Sensitive().Description(
                       std::string("Login username of the api. The environment variable `") +
                       kUsernameVariable + "` stands in when it is not set")},
      {"password", Schema::String().Optional().Sensitive().Description(
                       std::string("Login password of the api. The environment variable `") +
                       kPasswordVariable + "` stands in when it is not set")},
      {"tan", Schema::String().Optional().Sensitive().Description(
                  std::string("Mobile-TAN to unlock account. The environment variable `") +
                  kTanVariable + "` stands in when it is not set")},
      {"max_retries",
       Schema::Int().Optional().Description(
           "How often a call that failed on the way (no connection, a failed TLS handshake, "
           "HTTP 429 or 503; for reads also HTTP 502 or 504, a timeout or a dropped "
           "connection) is repeated, with growing waits; 0 turns retries off. Defaults to " +
           std::to_string(api::kDefaultMaxRetries) + ", at most " +
           std::to_string(kMaxRetriesLimit) + "; the environment variable `" + kMaxRetriesVariable +
           "` stands in when it is not set")},
  };
}

// A setting's value: the configuration's when it gives one (not empty), else the
// environment variable's when that is set and not empty.
std::optional<std::string> SettingOrEnv(const tfplugin::ResourceData& d, const char* attribute,
                                        const char* variable) {
  if (d.IsSet(attribute)) return d.GetString(attribute);
  const char* value = std::getenv(variable);
  if (value != nullptr && *value != '\0') return std::string(value);
  return std::nullopt;
}

Diagnostic MissingSetting(const char* attribute, const char* what, const char* variable) {
  return ErrorDiag(std::string("Missing API ") + what,
                   std::string("The provider needs the API ") + what + ": set \"" + attribute +
                       "\" in the provider configuration or the environment variable " + variable +
                       ".",
                   {tfplugin::PathStep::Attr(attribute)});
}

// "max_retries" from the configuration, else ZARVO_MAX_RETRIES, else the default.
tfplugin::Result<int, Diagnostic> MaxRetries(const tfplugin::ResourceData& d) {
  auto out_of_range = [](const std::string& shown) {
    return tfplugin::MakeUnexpected(ErrorDiag("Invalid max_retries",
                                              "Must be a whole number from 0 to " +
                                                  std::to_string(kMaxRetriesLimit) + ", got " +
                                                  shown + ".",
                                              {tfplugin::PathStep::Attr("max_retries")}));
  };
  if (!d.Get("max_retries").IsNull()) {
    int64_t n = d.GetInt("max_retries");
    if (n < 0 || n > kMaxRetriesLimit) return out_of_range(std::to_string(n));
    return static_cast<int>(n);
  }
  const char* value = std::getenv(kMaxRetriesVariable);
  if (value == nullptr || *value == '\0') return api::kDefaultMaxRetries;
  std::string text(value);
  if (text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(text) > kMaxRetriesLimit) {
    return tfplugin::MakeUnexpected(ErrorDiag("Invalid " + std::string(kMaxRetriesVariable),
                                              "Must be a whole number from 0 to " +
                                                  std::to_string(kMaxRetriesLimit) + ", got \"" +
                                                  text + "\"."));
  }
  return std::stoi(text);
}

std::pair<std::any, Diagnostics> Fail(const std::string& summary, const std::string& detail) {
  return {std::any(), {ErrorDiag(summary, detail)}};
}

}  // namespace

std::pair<std::any, Diagnostics> configureContext(const tfplugin::ContextPtr& ctx,
                                                  tfplugin::ResourceData& d) {
  auto username_setting = SettingOrEnv(d, "username", kUsernameVariable);
  auto password_setting = SettingOrEnv(d, "password", kPasswordVariable);
  Diagnostics missing;
  if (!username_setting)
    missing.push_back(MissingSetting("username", "username", kUsernameVariable));
  if (!password_setting)
    missing.push_back(MissingSetting("password", "password", kPasswordVariable));
  if (!missing.empty()) return {std::any(), missing};
  const std::string& username = *username_setting;
  const std::string& password = *password_setting;
  // An api_url written in the configuration is used as written, even when empty.
  std::string api_url =
      !d.Get("api_url").IsNull()
          ? d.GetString("api_url")
          : SettingOrEnv(d, "api_url", kApiUrlVariable).value_or(kProductionApiUrl);
  std::optional<std::string> tan = SettingOrEnv(d, "tan", kTanVariable);
  auto max_retries = MaxRetries(d);
  if (!max_retries) return {std::any(), {max_retries.error()}};

  auto url = api::Url::Parse(api_url);
  if (!url)
    return Fail("Could not configure context", "Could not parse api_url: " + url.error().Message());

  api::ClientOptions options;
  options.max_retries = *max_retries;
  if (const char* max_age = std::getenv(kZoneListingMaxAgeVariable)) {
    auto parsed = api::ParseZoneListingMaxAge(max_age);
    if (!parsed) {
      return Fail(
          "Could not configure context",
          std::string("Invalid ") + kZoneListingMaxAgeVariable + ": " + parsed.error().Message());
    }
    options.zone_listing_max_age = *parsed;
  }
  auto client = api::NewClient(username, password, *url, std::make_shared<api::DiscardLogger>(),
                               /*debug=*/false, options);
  if (!client) {
    return Fail("Could not configure context",
                "Could not create http client: " + client.error().Message());
  }

  auto login = (*client)->Call(ctx, "account.login", {{"user", username}, {"pass", password}});
  if (!login) {
    return Fail("Could not configure context",
                "Could not authenticate at api via account.login: " + login.error().Message());
  }
  if (login->Code() != 1000) {
    return Fail(
        "Could not configure context",
        "Could not authenticate at api via account.login. Got response: " + login->ApiError());
  }

  auto info = (*client)->CallNoParams(ctx, "account.info");
  // Only an account that asks for it is unlocked; without a TAN, or when the account
  // information cannot be had, the session is used as it is.
  if (tan && info && info->Code() == 2200) {
    auto unlock = (*client)->Call(ctx, "account.unlock", {{"tan", *tan}});
    if (!unlock) {
      return Fail("Could not unlock account",
                  "Could not authenticate at api via account.unlock: " + unlock.error().Message());
    }
    if (unlock->Code() != 1000) {
      return Fail(
          "Could not unlock account",
          "Could not authenticate at api via account.unlock. Got response: " + unlock->ApiError());
    }
  }
  return {std::any(std::shared_ptr<const Client>(*client)), {}};
}

std::shared_ptr<tfplugin::Provider> Provider() {
  auto p = std::make_shared<tfplugin::Provider>();
  p->schema = ProviderSchema();
  p->resources = internal::resource::Registry();
  p->data_sources = internal::datasource::Registry();
  p->configure = configureContext;
  p->functions = internal::function::Registry();
  return p;
}

}  // namespace zarvo
