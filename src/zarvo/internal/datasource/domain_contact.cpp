#include "zarvo/internal/datasource/domain_contact.h"

#include "zarvo/internal/datasource/lookup.h"
#include "zarvo/internal/resource/contact.h"
#include "zarvo/internal/resource/domain_contact.h"
#include "zarvo/internal/resource/reply_check.h"

namespace zarvo::internal::datasource {

namespace {

using tfplugin::ErrorDiag;
using tfplugin::Schema;

constexpr char kReadSummary[] = "Could not get contact info";

tfplugin::Diagnostics ValidateContactId(const tfplugin::Value& value,
                                        const tfplugin::AttributePath& path) {
  auto id = resource::ParseContactId(value.AsString());
  if (id) return {};
  return {ErrorDiag("Invalid contact id", "A contact id is a decimal number: " + id.error(), path)};
}

tfplugin::Block ContactSchema() {
  auto text = [](const char* description) {
    return Schema::String().Computed().Description(description);
  };
  return {
      {"id", Schema::String()
                 .Required()
                 .Description("Numeric id of the contact handle to look up")
                 .Validate(ValidateContactId)},
      {"type", text("Type of contact")},
      {"name", text("First and lastname of the contact")},
      {"organization", text("The legal name of the organization")},
      {"street_address", text("Street Address of the contact")},
      {"city", text("City of the contact")},
      {"postal_code", text("Postal Code/Zipcode of the contact")},
      {"state_province", text("State/Province name of the contact")},
      {"country_code", text("Country code of the contact")},
      {"phone_number", text("Phone number of the contact")},
      {"fax", text("Fax number of the contact")},
      {"email", text("Contact email address")},
      {"remarks", text("Custom description of the contact")},
      {"whois_protection", Schema::Bool().Computed().Description(
                               "Whether whois protection for the contact is enabled")},
  };
}

}  // namespace

tfplugin::DataSource DomainContactDataSource() {
  tfplugin::DataSource ds;
  ds.schema = ContactSchema();
  ds.description = "Looks up a contact handle of the account by its id, without managing it.";
  ds.read = dataSourceContactRead;
  return ds;
}

tfplugin::Diagnostics dataSourceContactRead(const tfplugin::ContextPtr& ctx,
                                            tfplugin::ResourceData& d, const std::any& meta) {
  std::string text = d.GetString("id");
  auto id = resource::ParseContactId(text);
  if (!id)
    return {ErrorDiag("Invalid contact id", "A contact id is a decimal number: " + id.error())};
  const api::Client* client = resource::ConfiguredClient(meta);
  if (!client) return {ErrorDiag(kReadSummary, std::string(resource::kNotConfigured))};

  auto reply = lookUp(ctx, *client, "contact.info", resource::contactReadParams(*id),
                      {kReadSummary, "Contact not found", "contact handle " + quotedName(text)});
  if (!reply) return {reply.error()};
  const nlohmann::json& res_data = (*reply)["resData"];
  if (auto problem = resource::CheckContactInfo(res_data)) {
    return {ErrorDiag(kReadSummary, resource::MalformedReply(*problem, *reply))};
  }
  auto contact = resource::expandContactFromInfoResponse(res_data.at("contact"));
  if (!contact) return {ErrorDiag(kReadSummary, contact.error())};
  resource::SetContactAttributes(d, *contact);
  d.SetId(text);
  return {};
}

}  // namespace zarvo::internal::datasource
