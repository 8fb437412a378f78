#include "zarvo/internal/datasource/domain.h"

#include "zarvo/internal/datasource/lookup.h"
#include "zarvo/internal/resource/domain.h"
#include "zarvo/internal/resource/reply_check.h"

namespace zarvo::internal::datasource {

namespace {

using tfplugin::ErrorDiag;
using tfplugin::Schema;
using tfplugin::ValueType;

constexpr char kReadSummary[] = "Could not get domain info";

tfplugin::Block DomainSchema() {
  tfplugin::Block contacts = {
      {"registrant", Schema::Int().Computed().Description("Id of the registrant contact")},
      {"admin", Schema::Int().Computed().Description("Id of the admin contact")},
      {"tech", Schema::Int().Computed().Description("Id of the tech contact")},
      {"billing", Schema::Int().Computed().Description("Id of the billing contact")},
  };
  return {
      {"name", Schema::String().Required().Description("Name of the domain to look up")},
      {"nameservers",
       Schema::SetOf(ValueType::String).Computed().Description("Set of nameservers of the domain")},
      {"period", Schema::String().Computed().Description("Registration period of the domain")},
      {"renewal_mode", Schema::String().Computed().Description("Renewal mode of the domain")},
      {"transfer_lock",
       Schema::Bool().Computed().Description("Whether the domain transfer lock is enabled")},
      {"contacts", Schema::ListOfBlocks(std::move(contacts))
                       .Computed()
                       .Description("Contacts of the domain: one element with the four ids")},
      {"extra_data", Schema::MapOf(ValueType::String)
                         .Computed()
                         .Description("Extra data, needed for some jurisdictions")},
  };
}

}  // namespace

tfplugin::DataSource DomainDataSource() {
  tfplugin::DataSource ds;
  ds.schema = DomainSchema();
  ds.description =
      "Looks up a domain registered in the account, such as one another team manages, without "
      "managing it.";
  ds.read = dataSourceDomainRead;
  return ds;
}

tfplugin::Diagnostics dataSourceDomainRead(const tfplugin::ContextPtr& ctx,
                                           tfplugin::ResourceData& d, const std::any& meta) {
  const api::Client* client = resource::ConfiguredClient(meta);
  if (!client) return {ErrorDiag(kReadSummary, std::string(resource::kNotConfigured))};

  std::string name = d.GetString("name");
  auto reply = lookUp(ctx, *client, "domain.info", resource::domainReadParams(name),
                      {kReadSummary, "Domain not found", "domain " + quotedName(name)});
  if (!reply) return {reply.error()};
  const nlohmann::json& res_data = (*reply)["resData"];
  if (auto problem = resource::CheckDomainInfo(res_data)) {
    return {ErrorDiag(kReadSummary, resource::MalformedReply(*problem, *reply))};
  }
  resource::SetDomainAttributes(d, res_data);
  d.SetId(name);
  return {};
}

}  // namespace zarvo::internal::datasource
