#include "zarvo/internal/resource/nameserver_record.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "zarvo/internal/dns/names.h"
#include "zarvo/internal/resource/nameserver_record_import.h"
#include "zarvo/internal/resource/nameserver_record_validators.h"
#include "zarvo/internal/resource/registrar_reply.h"
#include "zarvo/internal/resource/reply_check.h"

namespace zarvo::internal::resource {

namespace {

using nlohmann::json;
using tfplugin::Diagnostics;
using tfplugin::ErrorDiag;
using tfplugin::ResourceData;
using tfplugin::Schema;

constexpr char kCreateSummary[] = "Could not add nameserver record";
constexpr char kReadSummary[] = "Could not get nameserver info";
constexpr char kUpdateSummary[] = "Could not update nameserver record";
constexpr char kDeleteSummary[] = "Could not delete nameserver record";
constexpr char kParseIdSummary[] = "Could not parse id";
constexpr char kNotChangedDetail[] = "API response not status code 1000 or 1001. Got response: ";

// The attributes that are sent only when set (and, on update, only when changed), each
// under its API key; a record in the zone listing carries them under the same names.
enum class Kind { String, Int, Bool };
struct OptionalField {
  const char* attribute;
  const char* key;
  Kind kind;
};
constexpr OptionalField kOptionalFields[] = {
    {"name", "name", Kind::String},
    {"ttl", "ttl", Kind::Int},
    {"prio", "prio", Kind::Int},
    {"url_redirect_type", "urlRedirectType", Kind::String},
    {"url_redirect_title", "urlRedirectTitle", Kind::String},
    {"url_redirect_description", "urlRedirectDescription", Kind::String},
    {"url_redirect_fav_icon", "urlRedirectFavIcon", Kind::String},
    {"url_redirect_keywords", "urlRedirectKeywords", Kind::String},
    {"url_append", "urlAppend", Kind::Bool},
    {"testing", "testing", Kind::Bool},
};

json ParamValue(const ResourceData& d, const OptionalField& f) {
  switch (f.kind) {
    case Kind::String:
      return d.GetString(f.attribute);
    case Kind::Int:
      return static_cast<int64_t>(d.GetInt(f.attribute));
    case Kind::Bool:
      return d.GetBool(f.attribute);
  }
  return nullptr;
}

bool HasKind(const json& v, Kind kind) {
  switch (kind) {
    case Kind::String:
      return v.is_string();
    case Kind::Int:
      return v.is_number();
    case Kind::Bool:
      return v.is_boolean();
  }
  return false;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::String:
      return "a text";
    case Kind::Int:
      return "a number";
    case Kind::Bool:
      return "a boolean";
  }
  return "?";
}

std::string EntryMember(size_t index, const char* member) {
  return "member \"" + std::string(member) + "\" of record " + std::to_string(index);
}

}  // namespace

std::string zoneEntryProblem(size_t index, const json& entry) {
  for (const char* member : {"type", "content"}) {
    auto it = entry.find(member);
    if (it == entry.end() || !it->is_string()) return EntryMember(index, member) + " is not a text";
  }
  for (const auto& f : kOptionalFields) {
    auto it = entry.find(f.key);
    if (it != entry.end() && !HasKind(*it, f.kind)) {
      return EntryMember(index, f.key) + " is not " + KindName(f.kind);
    }
  }
  return {};
}

namespace {

// Many registrars list a name fully qualified and in lower case, and a host name in a
// content with or without the final dot. Where the listed value and the one held denote
// the same name, the held spelling stays, as it is what the configuration says: writing
// the registrar's would plan an update on every run. Only a real change is written.
void WriteBack(ResourceData& d, const std::string& domain, const json& entry) {
  const std::string& type = entry["type"].get_ref<const std::string&>();
  const std::string& content = entry["content"].get_ref<const std::string&>();
  // A content is judged by its type only when the type itself is unchanged.
  bool same_content = d.GetString("type") == type &&
                      dns::SameRecordContent(type, d.GetString("content"), content, domain);
  (void)d.Set("domain", domain);
  (void)d.Set("type", type);
  if (!same_content) (void)d.Set("content", content);
  for (const auto& f : kOptionalFields) {
    auto it = entry.find(f.key);
    if (it == entry.end()) continue;
    bool is_name = std::string_view(f.attribute) == "name";
    if (is_name &&
        dns::SameRecordName(d.GetString("name"), it->get_ref<const std::string&>(), domain)) {
      continue;
    }
    (void)d.Set(f.attribute, *it);
  }
}

// Whether a record missing from the zone listing drops the resource. A refresh must, or
// the state keeps describing a record that no longer exists; the read right after a
// create must not, since a registrar that lists the new record late would otherwise
// leave it at the registrar with no resource to manage it.
enum class WhenMissing { KeepResource, DropResource };

Diagnostics ReadRecord(const tfplugin::ContextPtr& ctx, ResourceData& d, const api::Client& client,
                       WhenMissing when_missing) {
  std::string domain = d.GetString("domain");
  auto listing = listZoneRecords(ctx, client, domain, kReadSummary);
  if (!listing) return {listing.error()};
  const api::Response& reply = *listing->reply;
  const json* records = listing->records;

  // Every match is checked before anything is written, so that a bad entry leaves the
  // state as it was rather than half updated.
  std::string id = d.Id();
  const RecordIdMatcher belongs(domain, id);
  std::vector<const json*> matches;
  for (size_t i = 0; i < records->size(); ++i) {
    const json& entry = (*records)[i];
    if (!entry.is_object()) {
      return {unexpectedReply(kReadSummary, "record " + std::to_string(i) + " is not an object",
                              reply)};
    }
    auto entry_id = entry.find("id");
    if (entry_id == entry.end() || !entry_id->is_number()) {
      return {unexpectedReply(kReadSummary, EntryMember(i, "id") + " is not a number", reply)};
    }
    if (!belongs.Matches(entry_id->get<double>())) continue;
    std::string problem = zoneEntryProblem(i, entry);
    if (!problem.empty()) return {unexpectedReply(kReadSummary, problem, reply)};
    matches.push_back(&entry);
  }

  if (matches.empty()) {
    if (when_missing == WhenMissing::KeepResource) return {};
    d.SetId("");
    return {tfplugin::WarningDiag(
        "Nameserver record not found",
        "The registrar no longer lists record " + id + " in the zone of " + domain +
            "; it is removed from the state, so that the next apply creates it again.")};
  }
  // Should the registrar list one id twice, the last entry wins.
  for (const json* entry : matches) WriteBack(d, domain, *entry);
  return {};
}

}  // namespace

bool isReusableZoneListing(const api::Response& reply) {
  if (reply.Code() != 1000) return false;
  const json& res_data = reply["resData"];
  if (!res_data.is_object()) return false;
  auto records = res_data.find("record");
  if (records == res_data.end() || !records->is_array()) return false;
  for (size_t i = 0; i < records->size(); ++i) {
    const json& entry = (*records)[i];
    if (!entry.is_object()) return false;
    auto entry_id = entry.find("id");
    if (entry_id == entry.end() || !entry_id->is_number()) return false;
    if (!zoneEntryProblem(i, entry).empty()) return false;
  }
  return true;
}

tfplugin::Result<ZoneListing, tfplugin::Diagnostic> listZoneRecords(
    const tfplugin::ContextPtr& ctx, const api::Client& client, const std::string& domain,
    const std::string& summary, const ZoneNotFound& not_found) {
  auto listing = client.ListZone(ctx, domain, isReusableZoneListing);
  if (!listing) return tfplugin::MakeUnexpected(ErrorDiag(summary, listing.error().Message()));
  const api::Response& reply = **listing;
  if (not_found && reply.Code() == 2303) return tfplugin::MakeUnexpected(not_found(reply));
  if (reply.Code() != 1000) {
    return tfplugin::MakeUnexpected(ErrorDiag(
        summary, "API response not status code 1000. Got response: " + reply.ApiError()));
  }
  const json& res_data = reply["resData"];
  if (!res_data.is_object()) {
    return tfplugin::MakeUnexpected(
        unexpectedReply(summary, "\"resData\" is not an object", reply));
  }
  auto records = res_data.find("record");
  if (records == res_data.end() || !records->is_array()) {
    return tfplugin::MakeUnexpected(
        unexpectedReply(summary, "\"record\" is not a list", reply));
  }
  return ZoneListing{*listing, &*records};
}

tfplugin::Result<NameserverRecordId, std::string> resourceNameserverRecordParseId(
    const std::string& id) {
  size_t colon = id.find(':');
  bool two_parts = colon != std::string::npos && id.find(':', colon + 1) == std::string::npos;
  if (!two_parts || colon == 0 || colon + 1 == id.size()) {
    return tfplugin::MakeUnexpected("unexpected format of ID (" + id +
                                    "), expected attribute1:attribute2");
  }
  return NameserverRecordId{id.substr(0, colon), id.substr(colon + 1)};
}

std::string formatRecordId(double id) {
  double whole = std::trunc(id);
  if (whole == 0) whole = 0;  // no "-0" for a small negative fraction
  char buf[400];              // the longest finite double printed in full fits
  std::snprintf(buf, sizeof buf, "%.0f", whole);
  return buf;
}

RecordIdMatcher::RecordIdMatcher(const std::string& domain, const std::string& resource_id) {
  possible_ = resource_id.size() > domain.size() &&
              resource_id.compare(0, domain.size(), domain) == 0 &&
              resource_id[domain.size()] == ':';
  if (!possible_) return;
  record_part_ = resource_id.substr(domain.size() + 1);
  // formatRecordId writes a whole number below 1e15 as its plain digits, without leading
  // zeros; such a record part is matched by value.
  bool plain = !record_part_.empty() && record_part_.size() <= 15 &&
               record_part_.find_first_not_of("0123456789") == std::string::npos &&
               (record_part_.size() == 1 || record_part_[0] != '0');
  if (plain) id_ = std::stod(record_part_);
}

bool RecordIdMatcher::Matches(double entry_id) const {
  if (!possible_) return false;
  if (id_) return std::trunc(entry_id) == *id_;
  return formatRecordId(entry_id) == record_part_;
}

api::Params nameserverRecordCreateParams(const ResourceData& d) {
  api::Params params{
      {"domain", d.GetString("domain")},
      {"type", d.GetString("type")},
      {"content", d.GetString("content")},
  };
  if (d.IsSet("ro_id")) params["roId"] = static_cast<int64_t>(d.GetInt("ro_id"));
  for (const auto& f : kOptionalFields) {
    if (d.IsSet(f.attribute)) params[f.key] = ParamValue(d, f);
  }
  return params;
}

api::Params nameserverRecordUpdateParams(const ResourceData& d, const std::string& record_id) {
  api::Params params{{"id", record_id}};
  // "type" and "content" are required, so a change is always to a value worth sending.
  if (d.HasChange("type")) params["type"] = d.GetString("type");
  if (d.HasChange("content")) params["content"] = d.GetString("content");
  for (const auto& f : kOptionalFields) {
    if (d.IsSet(f.attribute) && d.HasChange(f.attribute)) params[f.key] = ParamValue(d, f);
  }
  return params;
}

api::Params nameserverRecordDeleteParams(const ResourceData& d, const std::string& record_id) {
  api::Params params{{"id", record_id}};
  if (d.IsSet("testing")) params["testing"] = d.GetBool("testing");
  return params;
}

Diagnostics resourceNameserverRecordCreate(const tfplugin::ContextPtr& ctx, ResourceData& d,
                                           const std::any& meta) {
  const api::Client* client = ConfiguredClient(meta);
  if (client == nullptr) return {notConfigured(kCreateSummary)};

  api::Params params = nameserverRecordCreateParams(d);
  auto reply = client->Call(ctx, "nameserver.createRecord", params);
  if (!reply) return {ErrorDiag(kCreateSummary, reply.error().Message())};
  if (!isChangeAccepted(*reply))
    return {ErrorDiag(kCreateSummary, kNotChangedDetail + reply->ApiError())};

  const json& res_data = (*reply)["resData"];
  if (!res_data.is_object())
    return {unexpectedReply(kCreateSummary, "\"resData\" is not an object", *reply)};
  auto record_id = res_data.find("id");
  if (record_id == res_data.end() || !record_id->is_number()) {
    return {unexpectedReply(kCreateSummary, "\"id\" is not a number", *reply)};
  }
  d.SetId(params["domain"].get<std::string>() + ":" + formatRecordId(record_id->get<double>()));

  // The record exists from here on; a failed read-back only leaves the planned values.
  (void)ReadRecord(ctx, d, *client, WhenMissing::KeepResource);
  return {};
}

Diagnostics resourceNameserverRecordRead(const tfplugin::ContextPtr& ctx, ResourceData& d,
                                         const std::any& meta) {
  const api::Client* client = ConfiguredClient(meta);
  if (client == nullptr) return {notConfigured(kReadSummary)};
  return ReadRecord(ctx, d, *client, WhenMissing::DropResource);
}

Diagnostics resourceNameserverRecordUpdate(const tfplugin::ContextPtr& ctx, ResourceData& d,
                                           const std::any& meta) {
  auto id = resourceNameserverRecordParseId(d.Id());
  if (!id) return {ErrorDiag(kParseIdSummary, id.error())};
  const api::Client* client = ConfiguredClient(meta);
  if (client == nullptr) return {notConfigured(kUpdateSummary)};

  auto reply =
      client->Call(ctx, "nameserver.updateRecord", nameserverRecordUpdateParams(d, id->record_id));
  if (!reply) return {ErrorDiag(kUpdateSummary, reply.error().Message())};
  if (!isChangeAccepted(*reply))
    return {ErrorDiag(kUpdateSummary, kNotChangedDetail + reply->ApiError())};
  // The registrar answers with no record; the planned values become the state.
  return {};
}

Diagnostics resourceNameserverRecordDelete(const tfplugin::ContextPtr& ctx, ResourceData& d,
                                           const std::any& meta) {
  auto id = resourceNameserverRecordParseId(d.Id());
  if (!id) return {ErrorDiag(kParseIdSummary, id.error())};
  const api::Client* client = ConfiguredClient(meta);
  if (client == nullptr) return {notConfigured(kDeleteSummary)};

  auto reply =
      client->Call(ctx, "nameserver.deleteRecord", nameserverRecordDeleteParams(d, id->record_id));
  if (!reply) return {ErrorDiag(kDeleteSummary, reply.error().Message())};
  if (!isChangeAccepted(*reply))
    return {ErrorDiag(kDeleteSummary, kNotChangedDetail + reply->ApiError())};
  return {};
}

tfplugin::Result<std::vector<ResourceData>, std::string> resourceNameserverRecordImport(
    const tfplugin::ContextPtr& ctx, ResourceData& d, const std::any& meta) {
  auto id = parseRecordImportId(d.Id());
  if (!id) return tfplugin::MakeUnexpected(id.error());
  (void)d.Set("domain", id->domain);
  if (!id->record_id.empty()) {
    d.SetId(id->domain + ":" + id->record_id);
    return std::vector<ResourceData>{d};
  }

  auto failed = [](const tfplugin::Diagnostic& diag) {
    return tfplugin::MakeUnexpected(diag.summary + ": " + diag.detail);
  };
  const api::Client* client = ConfiguredClient(meta);
  if (client == nullptr) return failed(notConfigured(kReadSummary));
  auto listing = listZoneRecords(ctx, *client, id->domain, kReadSummary);
  if (!listing) return failed(listing.error());
  auto zone = zoneRecordsOf(*listing->records);
  if (!zone) return failed(unexpectedReply(kReadSummary, zone.error(), *listing->reply));
  auto record_id = recordNamedByImportId(*id, *zone);
  if (!record_id) return tfplugin::MakeUnexpected(record_id.error());

  d.SetId(id->domain + ":" + *record_id);
  // The import ID's spelling of the name and content, which the read keeps while the
  // registrar's denotes the same: a configuration written the same way plans no change.
  (void)d.Set("type", id->type);
  (void)d.Set("name", id->name);
  if (id->content) (void)d.Set("content", *id->content);
  return std::vector<ResourceData>{d};
}

tfplugin::Resource NameserverRecordResource() {
  std::vector<std::string> record_types = validRecordTypes();
  std::vector<std::string> redirect_types = validUrlRedirectTypes();
  std::string record_types_text = tfplugin::JoinStrings(record_types, ", ");
  std::string redirect_types_text = tfplugin::JoinStrings(redirect_types, ", ");

  tfplugin::Resource r;
  r.schema = tfplugin::Block{
      {"domain", Schema::String().Required().Description("Domain name")},
      {"ro_id", Schema::Int().Optional().Description("DNS domain id")},
      {"type", Schema::String()
                   .Required()
                   .Validate(validateRecordType(record_types))
                   .Description("Type of the nameserver record. One of: " + record_types_text)},
      {"content", Schema::String().Required().Description("Content of the nameserver record")},
      {"name", Schema::String().Optional().Description("Name of the nameserver record")},
      {"ttl", Schema::Int()
                  .Optional()
                  .Default(tfplugin::Value::Int(3600))
                  .Description("TTL (time to live) of the nameserver record")},
      {"prio", Schema::Int()
                   .Optional()
                   .Default(tfplugin::Value::Int(0))
                   .Description("Priority of the nameserver record")},
      {"url_redirect_type",
       Schema::String()
           .Optional()
           .Validate(validateUrlRedirectType(redirect_types))
           .Description("Type of the url redirection. One of: " + redirect_types_text)},
      {"url_redirect_title",
       Schema::String().Optional().Description("Title of the frame redirection")},
      {"url_redirect_description",
       Schema::String().Optional().Description("Description of the frame redirection")},
      {"url_redirect_fav_icon",
       Schema::String().Optional().Description("FavIcon of the frame redirection")},
      {"url_redirect_keywords",
       Schema::String().Optional().Description("Keywords of the frame redirection")},
      {"url_append", Schema::Bool().Optional().Description("Append the path for redirection")},
      {"testing", Schema::Bool().Optional().Description("Execute command in testing mode")},
  };
  r.create = resourceNameserverRecordCreate;
  r.read = resourceNameserverRecordRead;
  r.update = resourceNameserverRecordUpdate;
  r.del = resourceNameserverRecordDelete;
  r.importer = resourceNameserverRecordImport;
  return r;
}

}  // namespace zarvo::internal::resource
