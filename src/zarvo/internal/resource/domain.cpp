#include "zarvo/internal/resource/domain.h"

#include <array>

#include "zarvo/internal/resource/reply_check.h"
#include "zarvo/internal/resource/validators.h"

namespace zarvo::internal::resource {

namespace {

using nlohmann::json;
using tfplugin::Diagnostics;
using tfplugin::ErrorDiag;
using tfplugin::Schema;
using tfplugin::Value;

constexpr const char* kCreateSummary = "Could not create domain";
constexpr const char* kReadSummary = "Could not get domain info";
// Update failures share the read's summary.
constexpr const char* kUpdateSummary = "Could not get domain info";
constexpr const char* kDeleteSummary = "Could not delete domain";
constexpr std::string_view kDeleteMismatch = "API response not status code 1000 pr 1001";

// The contact roles: attribute of the "contacts" block and API member alike.
constexpr std::array<const char*, 4> kContactRoles = {"registrant", "admin", "tech", "billing"};

tfplugin::Block DomainSchema() {
  tfplugin::Block contacts = {
      {"registrant", Schema::Int().Required().Description("Id of the registrant contact")},
      {"admin", Schema::Int().Required().Description("Id of the admin contact")},
      {"tech", Schema::Int().Required().Description("Id of the tech contact")},
      {"billing", Schema::Int().Required().Description("Id of the billing contact")},
  };
  return {
      {"name", Schema::String().Required().Description("Name of the domain")},
      {"nameservers", Schema::SetOf(tfplugin::ValueType::String)
                          .Optional()
                          .Description("Set of nameservers of the domain")},
      {"period", Schema::String().Required().Description("Registration period of the domain")},
      {"renewal_mode", Schema::String()
                           .Optional()
                           .Default(Value::String("AUTORENEW"))
                           .Description("Renewal mode of the domain. One of: " +
                                        tfplugin::JoinStrings(validRenewalModes, ", "))
                           .Validate(validateRenewalMode())},
      {"transfer_lock", Schema::Bool()
                            .Optional()
                            .Default(Value::Bool(true))
                            .Description("Whether the domain transfer lock should be enabled")},
      {"contacts", Schema::SetOfBlocks(std::move(contacts))
                       .Required()
                       .MinItems(1)
                       .MaxItems(1)
                       .Description("Contacts of the domain")},
      {"extra_data", Schema::MapOf(tfplugin::ValueType::String)
                         .Optional()
                         .Default(Value::MapOf(tfplugin::Type::String(), {}))
                         .Description("Extra data, needed for some jurisdictions")},
  };
}

// One contact ID of the "contacts" block; 0 where the block has no known number.
int64_t ContactId(const Value& block, const char* role) {
  auto v = block.Attr(role);
  if (!v || !v->IsKnown() || v->IsNull() || v->type().kind() != tfplugin::Type::Kind::Number) {
    return 0;
  }
  return v->AsNumber().TruncatedInt();
}

// The four contact members from the single block (the schema allows exactly one).
void AddContacts(const tfplugin::ResourceData& d, api::Params& p) {
  std::vector<Value> blocks = d.GetBlocks("contacts");
  Value block = blocks.empty() ? Value() : blocks.front();
  for (const char* role : kContactRoles) p[role] = ContactId(block, role);
}

json StringArray(const std::vector<std::string>& items) {
  json array = json::array();
  for (const auto& item : items) array.push_back(item);
  return array;
}

json StringObject(const std::map<std::string, std::string>& entries) {
  json object = json::object();
  for (const auto& [key, value] : entries) object[key] = value;
  return object;
}

// A member of the registrar's answer, or null (which clears the attribute) when absent.
json Member(const json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? json() : *it;
}

}  // namespace

tfplugin::Resource DomainResource() {
  tfplugin::Resource r;
  r.schema = DomainSchema();
  r.create = resourceDomainCreate;
  r.read = resourceDomainRead;
  r.update = resourceDomainUpdate;
  r.del = resourceDomainDelete;
  r.importer = resourceDomainImport;
  return r;
}

api::Params domainCreateParams(const tfplugin::ResourceData& d) {
  api::Params p = {
      {"domain", d.GetString("name")},
      {"ns", StringArray(d.GetStringList("nameservers"))},
      {"period", d.GetString("period")},
      {"transferLock", d.GetBool("transfer_lock")},
      {"renewalMode", d.GetString("renewal_mode")},
  };
  AddContacts(d, p);
  if (d.IsSet("extra_data")) p["extData"] = StringObject(d.GetStringMap("extra_data"));
  return p;
}

api::Params domainReadParams(const std::string& id) {
  return {{"domain", id}, {"wide", int64_t{2}}};
}

api::Params domainUpdateParams(const tfplugin::ResourceData& d) {
  api::Params p = {{"domain", d.GetString("name")}};
  if (d.HasChange("nameservers")) p["ns"] = StringArray(d.GetStringList("nameservers"));
  if (d.HasChange("period")) p["period"] = d.GetString("period");
  if (d.HasChange("renewal_mode")) p["renewalMode"] = d.GetString("renewal_mode");
  if (d.HasChange("transfer_lock")) p["transferLock"] = d.GetBool("transfer_lock");
  if (d.HasChange("contacts")) AddContacts(d, p);
  if (d.HasChange("extra_data")) p["extData"] = StringObject(d.GetStringMap("extra_data"));
  return p;
}

api::Params domainDeleteParams(const tfplugin::ResourceData& d) {
  return {{"domain", d.GetString("name")}};
}

std::optional<std::string> CheckDomainInfo(const json& res_data) {
  if (!res_data.is_object()) return "API response has no \"resData\" object";
  for (const char* role : kContactRoles) {
    auto it = res_data.find(role);
    if (it == res_data.end())
      return std::string("API response lacks the domain's \"") + role + "\"";
    if (!it->is_number()) {
      return std::string("API response has a domain \"") + role + "\" that is not a number";
    }
  }
  return std::nullopt;
}

void SetDomainAttributes(tfplugin::ResourceData& d, const json& res_data) {
  (void)d.Set("name", Member(res_data, "domain"));
  (void)d.Set("nameservers", Member(res_data, "ns"));
  (void)d.Set("period", Member(res_data, "period"));
  (void)d.Set("renewal_mode", Member(res_data, "renewalMode"));
  (void)d.Set("transfer_lock", Member(res_data, "transferLock"));
  json block = json::object();
  for (const char* role : kContactRoles) block[role] = Member(res_data, role);
  (void)d.Set("contacts", json::array({block}));
  (void)d.Set("extra_data", Member(res_data, "extData"));
}

Diagnostics resourceDomainCreate(const tfplugin::ContextPtr& ctx, tfplugin::ResourceData& d,
                                 const std::any& meta) {
  const api::Client* client = ConfiguredClient(meta);
  if (!client) return {ErrorDiag(kCreateSummary, std::string(kNotConfigured))};

  auto reply = client->Call(ctx, "domain.create", domainCreateParams(d));
  if (!reply) return {ErrorDiag(kCreateSummary, reply.error().Message())};
  if (auto refused = RefusedResultCode(*reply, {1000, 1001}, kNotCode1000Or1001)) {
    return {ErrorDiag(kCreateSummary, *refused)};
  }
  d.SetId(d.GetString("name"));
  return {};
}

Diagnostics resourceDomainRead(const tfplugin::ContextPtr& ctx, tfplugin::ResourceData& d,
                               const std::any& meta) {
  const api::Client* client = ConfiguredClient(meta);
  if (!client) return {ErrorDiag(kReadSummary, std::string(kNotConfigured))};

  auto reply = client->Call(ctx, "domain.info", domainReadParams(d.Id()));
  if (!reply) return {ErrorDiag(kReadSummary, reply.error().Message())};
  if (auto refused = RefusedResultCode(*reply, {1000}, kNotCode1000)) {
    return {ErrorDiag(kReadSummary, *refused)};
  }
  // Checked before the first write, so that a bad answer leaves the state untouched.
  const json& res_data = (*reply)["resData"];
  if (auto problem = CheckDomainInfo(res_data)) {
    return {ErrorDiag(kReadSummary, MalformedReply(*problem, *reply))};
  }
  SetDomainAttributes(d, res_data);
  return {};
}

Diagnostics resourceDomainUpdate(const tfplugin::ContextPtr& ctx, tfplugin::ResourceData& d,
                                 const std::any& meta) {
  // The name is the registration itself; another name is another domain.
  if (d.HasChange("name")) return {ErrorDiag("domain 'name' cannot be updated", "")};
  const api::Client* client = ConfiguredClient(meta);
  if (!client) return {ErrorDiag(kUpdateSummary, std::string(kNotConfigured))};

  auto reply = client->Call(ctx, "domain.update", domainUpdateParams(d));
  if (!reply) return {ErrorDiag(kUpdateSummary, reply.error().Message())};
  if (auto refused = RefusedResultCode(*reply, {1000, 1001}, kNotCode1000Or1001)) {
    return {ErrorDiag(kUpdateSummary, *refused)};
  }
  return {};
}

Diagnostics resourceDomainDelete(const tfplugin::ContextPtr& ctx, tfplugin::ResourceData& d,
                                 const std::any& meta) {
  const api::Client* client = ConfiguredClient(meta);
  if (!client) return {ErrorDiag(kDeleteSummary, std::string(kNotConfigured))};

  auto reply = client->Call(ctx, "domain.delete", domainDeleteParams(d));
  if (!reply) return {ErrorDiag(kDeleteSummary, reply.error().Message())};
  if (auto refused = RefusedResultCode(*reply, {1000, 1001}, kDeleteMismatch)) {
    return {ErrorDiag(kDeleteSummary, *refused)};
  }
  return {};
}

tfplugin::Result<std::vector<tfplugin::ResourceData>, std::string> resourceDomainImport(
    const tfplugin::ContextPtr&, tfplugin::ResourceData& d, const std::any&) {
  (void)d.Set("name", d.Id());
  return std::vector<tfplugin::ResourceData>{d};
}

}  // namespace zarvo::internal::resource
