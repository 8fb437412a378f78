#include "zarvo/provider.h"

namespace zarvo {

namespace {

tfplugin::Block ProviderSchema() {
  using tfplugin::Schema;
  using tfplugin::Value;
  return {
      {"api_url", Schema::String()
                      .Optional()
                      .Default(Value::String(kProductionApiUrl))
                      .Description(std::string("URL of the RPC API endpoint. Use `") +
                                   kProductionApiUrl + "` for production and `" + kTestApiUrl +
                                   "` for tests")},
      {"username", Schema::String().Required().Sensitive().Description("Login username of the api")},
      {"password", Schema::String().Required().Sensitive().Description("Login password of the api")},
      {"tan", Schema::String().Optional().Sensitive().Description("Mobile-TAN to unlock account")},
  };
}

}  // namespace

std::shared_ptr<tfplugin::Provider> Provider() {
  auto p = std::make_shared<tfplugin::Provider>();
  p->schema = ProviderSchema();
  return p;
}

}  // namespace zarvo
