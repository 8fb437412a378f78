#include "zarvo/internal/resource/domain_contact.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "zarvo/internal/resource/reply_check.h"
#include "zarvo/internal/resource/validators.h"

namespace zarvo::internal::resource {

namespace {

using tfplugin::Diagnostics;
using tfplugin::ErrorDiag;
using tfplugin::Schema;

constexpr const char* kCreateSummary = "Could not create contact";
constexpr const char* kReadSummary = "Could not get contact info";
constexpr const char* kUpdateSummary = "Could not update contact";
constexpr const char* kDeleteSummary = "Could not delete contact";
constexpr const char* kIdSummary = "Could not read numerical contact id";

tfplugin::Block ContactSchema() {
  return {
      {"type", Schema::String()
                   .Required()
                   .Description("Type of contact. One of: " +
                                tfplugin::JoinStrings(validContactTypes, ", "))
                   .Validate(validateContactType())},
      {"name", Schema::String().Required().Description("First and lastname of the contact")},
      {"organization",
       Schema::String().Optional().Description(
           "The legal name of the organization. Required for types other than person")},
      {"street_address", Schema::String().Required().Description("Street Address of the contact")},
      {"city", Schema::String().Required().Description("City of the contact")},
      {"postal_code",
       Schema::String().Required().Description("Postal Code/Zipcode of the contact")},
      {"state_province",
       Schema::String().Optional().Description("State/Province name of the contact")},
      {"country_code", Schema::String()
                           .Required()
                           .Description("Country code of the contact. Must be two characters")
                           .Validate(validateCountryCode)},
      {"phone_number", Schema::String().Required().Description("Phone number of the contact")},
      {"fax", Schema::String().Optional().Description("Fax number of the contact")},
      {"email", Schema::String().Required().Description("Contact email address")},
      {"remarks", Schema::String()
                      .Optional()
                      .Description("Custom description of the contact")
                      .Validate(validateRemarks)},
      {"whois_protection",
       Schema::Bool()
           .Optional()
           .Default(tfplugin::Value::Bool(false))
           .Description("Whether whois protection for the contact should be enabled. Depends on "
                        "the registry supporting it. Not the same as whois protection for a "
                        "domain")},
  };
}

// The decimal text of a whole number held as a double, without fraction or exponent.
std::string TruncatedDecimal(double v) {
  double whole = std::trunc(v);
  if (whole == 0) return "0";  // also for -0.5, which truncates to -0
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", whole);
  return buf;
}

}  // namespace

tfplugin::Resource DomainContactResource() {
  tfplugin::Resource r;
  r.schema = ContactSchema();
  r.create = resourceContactCreate;
  r.read = resourceContactRead;
  r.update = resourceContactUpdate;
  r.del = resourceContactDelete;
  r.importer = tfplugin::ImportStatePassthrough();
  return r;
}

api::Params contactCreateParams(const Contact& c) {
  api::Params p = {
      {"type", c.Type},
      {"name", c.Name},
      {"street", c.StreetAddress},
      {"city", c.City},
      {"pc", c.PostalCode},
      {"sp", c.StateProvince},
      {"cc", c.CountryCode},
      {"voice", c.PhoneNumber},
      {"email", c.Email},
      {"protection", c.WhoisProtection},
  };
  if (!c.Organization.empty()) p["org"] = c.Organization;
  if (!c.FaxNumber.empty()) p["fax"] = c.FaxNumber;
  if (!c.Remarks.empty()) p["remarks"] = c.Remarks;
  return p;
}

api::Params contactUpdateParams(const tfplugin::ResourceData& d) {
  api::Params p = {{"id", d.Id()}};
  static constexpr std::pair<const char*, const char*> kTextMembers[] = {
      {"name", "name"},       {"organization", "org"},   {"street_address", "street"},
      {"city", "city"},       {"postal_code", "pc"},     {"state_province", "sp"},
      {"country_code", "cc"}, {"phone_number", "voice"}, {"fax", "fax"},
      {"email", "email"},     {"remarks", "remarks"},
  };
  for (const auto& [attribute, member] : kTextMembers) {
    if (d.HasChange(attribute)) p[member] = d.GetString(attribute);
  }
  if (d.HasChange("whois_protection")) p["protection"] = d.GetBool("whois_protection");
  return p;
}

api::Params contactReadParams(int64_t id) { return {{"id", id}, {"wide", int64_t{2}}}; }

api::Params contactDeleteParams(int64_t id) { return {{"id", id}}; }

tfplugin::Result<int64_t, std::string> ParseContactId(const std::string& id) {
  std::string_view digits = id;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  bool all_digits = !digits.empty();
  for (char ch : digits) all_digits = all_digits && ch >= '0' && ch <= '9';
  if (!all_digits) return tfplugin::MakeUnexpected("parsing \"" + id + "\": invalid syntax");
  // Parsed with its sign so that the most negative value fits.
  std::string text = (negative ? "-" : "") + std::string(digits);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return tfplugin::MakeUnexpected("parsing \"" + id + "\": value out of range");
  }
  if (ec != std::errc() || end != text.data() + text.size()) {
    return tfplugin::MakeUnexpected("parsing \"" + id + "\": invalid syntax");
  }
  return value;
}

tfplugin::Result<std::string, std::string> ContactIdFromCreateReply(
    const nlohmann::json& res_data) {
  if (!res_data.is_object() || !res_data.contains("id")) {
    return tfplugin::MakeUnexpected(std::string("absent"));
  }
  const nlohmann::json& id = res_data.at("id");
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number()) return TruncatedDecimal(id.get<double>());
  return tfplugin::MakeUnexpected(JsonTypeName(id));
}

void SetContactAttributes(tfplugin::ResourceData& d, const Contact& c) {
  (void)d.Set("type", c.Type);
  (void)d.Set("name", c.Name);
  if (!c.Organization.empty()) (void)d.Set("organization", c.Organization);
  (void)d.Set("street_address", c.StreetAddress);
  (void)d.Set("city", c.City);
  (void)d.Set("postal_code", c.PostalCode);
  if (!c.StateProvince.empty()) (void)d.Set("state_province", c.StateProvince);
  (void)d.Set("country_code", c.CountryCode);
  (void)d.Set("phone_number", c.PhoneNumber);
  if (!c.FaxNumber.empty()) (void)d.Set("fax", c.FaxNumber);
  (void)d.Set("email", c.Email);
  (void)d.Set("whois_protection", c.WhoisProtection);
  if (!c.Remarks.empty()) (void)d.Set("remarks", c.Remarks);
}

Diagnostics resourceContactCreate(const tfplugin::ContextPtr& ctx, tfplugin::ResourceData& d,
                                  const std::any& meta) {
  const api::Client* client = ConfiguredClient(meta);
  if (!client) return {ErrorDiag(kCreateSummary, std::string(kNotConfigured))};

  Contact contact = expandContactFromResourceData(d);
  auto reply = client->Call(ctx, "contact.create", contactCreateParams(contact));
  if (!reply) return {ErrorDiag(kCreateSummary, reply.error().Message())};
  if (auto refused = RefusedResultCode(*reply, {1000, 1001}, kNotCode1000Or1001)) {
    return {ErrorDiag(kCreateSummary, *refused)};
  }
  const nlohmann::json& res_data = (*reply)["resData"];
  if (!res_data.is_object()) {
    return {ErrorDiag(kCreateSummary,
                      MalformedReply("API response has no \"resData\" object", *reply))};
  }
  auto id = ContactIdFromCreateReply(res_data);
  if (!id) {
    return {ErrorDiag("Unknown type", "API returned unknown type for contact id: " + id.error())};
  }
  d.SetId(*id);
  return {};
}

Diagnostics resourceContactRead(const tfplugin::ContextPtr& ctx, tfplugin::ResourceData& d,
                                const std::any& meta) {
  auto id = ParseContactId(d.Id());
  if (!id) return {ErrorDiag(kIdSummary, id.error())};
  const api::Client* client = ConfiguredClient(meta);
  if (!client) return {ErrorDiag(kReadSummary, std::string(kNotConfigured))};

  auto reply = client->Call(ctx, "contact.info", contactReadParams(*id));
  if (!reply) return {ErrorDiag(kReadSummary, reply.error().Message())};
  if (auto refused = RefusedResultCode(*reply, {1000}, kNotCode1000)) {
    return {ErrorDiag(kReadSummary, *refused)};
  }
  // Everything the writes need is checked first, so that a bad answer leaves the state
  // as it was rather than half rewritten.
  const nlohmann::json& res_data = (*reply)["resData"];
  if (auto problem = CheckContactInfo(res_data)) {
    return {ErrorDiag(kReadSummary, MalformedReply(*problem, *reply))};
  }
  auto contact = expandContactFromInfoResponse(res_data.at("contact"));
  if (!contact) return {ErrorDiag(contact.error(), "")};
  SetContactAttributes(d, *contact);
  return {};
}

Diagnostics resourceContactUpdate(const tfplugin::ContextPtr& ctx, tfplugin::ResourceData& d,
                                  const std::any& meta) {
  // The registrar keeps a handle's type for its lifetime.
  if (d.HasChange("type")) return {ErrorDiag("contact 'type' cannot be updated.", "")};
  const api::Client* client = ConfiguredClient(meta);
  if (!client) return {ErrorDiag(kUpdateSummary, std::string(kNotConfigured))};

  auto reply = client->Call(ctx, "contact.update", contactUpdateParams(d));
  if (!reply) return {ErrorDiag(kUpdateSummary, reply.error().Message())};
  if (auto refused = RefusedResultCode(*reply, {1000, 1001}, kNotCode1000Or1001)) {
    return {ErrorDiag(kUpdateSummary, *refused)};
  }
  return {};
}

Diagnostics resourceContactDelete(const tfplugin::ContextPtr& ctx, tfplugin::ResourceData& d,
                                  const std::any& meta) {
  auto id = ParseContactId(d.Id());
  if (!id) return {ErrorDiag(kIdSummary, id.error())};
  const api::Client* client = ConfiguredClient(meta);
  if (!client) return {ErrorDiag(kDeleteSummary, std::string(kNotConfigured))};

  auto reply = client->Call(ctx, "contact.delete", contactDeleteParams(*id));
  if (!reply) return {ErrorDiag(kDeleteSummary, reply.error().Message())};
  if (auto refused = RefusedResultCode(*reply, {1000, 1001}, kNotCode1000Or1001)) {
    return {ErrorDiag(kDeleteSummary, *refused)};
  }
  return {};
}

}  // namespace zarvo::internal::resource
