#include "zarvo/provider.h"

#include <cmath>
#include <cstdlib>

#include "zarvo/internal/api/client.h"
#include "zarvo/internal/resource/resources.h"

namespace zarvo {

namespace {

using internal::api::Client;
using tfplugin::Diagnostics;
using tfplugin::ErrorDiag;

tfplugin::Block ProviderSchema() {
  using tfplugin::Schema;
  using tfplugin::Value;
  return {
      {"api_url",
       Schema::String()
           .Optional()
           .Default(Value::String(kProductionApiUrl))
           .Description(std::string("URL of the RPC API endpoint. Use `") + kProductionApiUrl +
                        "` for production and `" + kTestApiUrl + "` for tests")},
      {"username",
       Schema::String().Required().Sensitive().Description("Login username of the api")},
      {"password",
       Schema::String().Required().Sensitive().Description("Login password of the api")},
      {"tan", Schema::String().Optional().Sensitive().Description("Mobile-TAN to unlock account")},
  };
}

std::pair<std::any, Diagnostics> Fail(const std::string& summary, const std::string& detail) {
  return {std::any(), {ErrorDiag(summary, detail)}};
}

}  // namespace

std::pair<std::any, Diagnostics> configureContext(const tfplugin::ContextPtr& ctx,
                                                  tfplugin::ResourceData& d) {
  namespace api = internal::api;
  std::string username = d.GetString("username");
  std::string password = d.GetString("password");
  std::string api_url = d.Get("api_url").IsNull() ? kProductionApiUrl : d.GetString("api_url");

  auto url = api::Url::Parse(api_url);
  if (!url)
    return Fail("Could not configure context", "Could not parse api_url: " + url.error().Message());

  api::ClientOptions options;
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
  if (d.IsSet("tan") && info && info->Code() == 2200) {
    auto unlock = (*client)->Call(ctx, "account.unlock", {{"tan", d.GetString("tan")}});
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
  p->configure = configureContext;
  return p;
}

}  // namespace zarvo
