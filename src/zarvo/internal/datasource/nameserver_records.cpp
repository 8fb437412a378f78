#include "zarvo/internal/datasource/nameserver_records.h"

#include "zarvo/internal/datasource/lookup.h"
#include "zarvo/internal/dns/names.h"
#include "zarvo/internal/resource/nameserver_record.h"
#include "zarvo/internal/resource/registrar_reply.h"
#include "zarvo/internal/resource/reply_check.h"

namespace zarvo::internal::datasource {

namespace {

using nlohmann::json;
using tfplugin::ErrorDiag;
using tfplugin::Schema;

constexpr char kReadSummary[] = "Could not get nameserver info";

// The members of a listed record that an element carries as they are, each under its
// attribute name.
constexpr std::pair<const char*, const char*> kListedMembers[] = {
    {"type", "type"},
    {"content", "content"},
    {"ttl", "ttl"},
    {"prio", "prio"},
    {"url_redirect_type", "urlRedirectType"},
    {"url_redirect_title", "urlRedirectTitle"},
    {"url_redirect_description", "urlRedirectDescription"},
    {"url_redirect_fav_icon", "urlRedirectFavIcon"},
    {"url_redirect_keywords", "urlRedirectKeywords"},
    {"url_append", "urlAppend"},
};

tfplugin::Block RecordsSchema() {
  tfplugin::Block record = {
      {"id", Schema::String().Computed().Description("The registrar's number of the record")},
      {"name", Schema::String().Computed().Description("Name of the record, as listed")},
      {"type", Schema::String().Computed().Description("Type of the record")},
      {"content", Schema::String().Computed().Description("Content of the record")},
      {"ttl", Schema::Int().Computed().Description("TTL of the record")},
      {"prio", Schema::Int().Computed().Description("Priority of the record")},
      {"url_redirect_type", Schema::String().Computed().Description("Type of the URL redirection")},
      {"url_redirect_title",
       Schema::String().Computed().Description("Title of the frame redirection")},
      {"url_redirect_description",
       Schema::String().Computed().Description("Description of the frame redirection")},
      {"url_redirect_fav_icon",
       Schema::String().Computed().Description("Favicon of the frame redirection")},
      {"url_redirect_keywords",
       Schema::String().Computed().Description("Keywords of the frame redirection")},
      {"url_append", Schema::Bool().Computed().Description(
                         "Whether the redirection appends the requested path to its target")},
  };
  return {
      {"domain", Schema::String().Required().Description("Domain whose zone is listed")},
      {"name", Schema::String().Optional().Description(
                   "Only records of this name: relative or fully qualified, in any letter "
                   "case; \"@\" for the zone apex")},
      {"type", Schema::String().Optional().Description("Only records of this type, such as \"A\"")},
      {"records", Schema::ListOfBlocks(std::move(record))
                      .Computed()
                      .Description("The matching records, in the registrar's order")},
  };
}

std::string ListedName(const json& entry) {
  auto it = entry.find("name");
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool recordMatchesFilters(const json& entry, const std::string& domain, const std::string& name,
                          const std::string& type) {
  if (!type.empty() && entry.value("type", json()) != type) return false;
  // "" leaves the name open; the apex is asked for by "@" or by the domain itself.
  if (!name.empty() && !dns::SameRecordName(name, ListedName(entry), domain)) return false;
  return true;
}

json recordElement(const json& entry) {
  json element = {{"id", resource::formatRecordId(entry.at("id").get<double>())},
                  {"name", ListedName(entry)}};
  for (const auto& [attribute, member] : kListedMembers) {
    auto it = entry.find(member);
    element[attribute] = it == entry.end() ? json() : *it;
  }
  return element;
}

tfplugin::DataSource NameserverRecordsDataSource() {
  tfplugin::DataSource ds;
  ds.schema = RecordsSchema();
  ds.description =
      "Lists the DNS records and redirections of a domain's zone, all of them or those of one "
      "name and type, without managing them.";
  ds.read = dataSourceNameserverRecordsRead;
  return ds;
}

tfplugin::Diagnostics dataSourceNameserverRecordsRead(const tfplugin::ContextPtr& ctx,
                                                      tfplugin::ResourceData& d,
                                                      const std::any& meta) {
  const api::Client* client = resource::ConfiguredClient(meta);
  if (client == nullptr) return {resource::notConfigured(kReadSummary)};

  std::string domain = d.GetString("domain");
  auto listing = resource::listZoneRecords(
      ctx, *client, domain, kReadSummary, [&](const api::Response& reply) {
        return notFound("Zone not found", "zone for domain " + quotedName(domain), reply);
      });
  if (!listing) return {listing.error()};
  const json& records = *listing->records;
  std::string name = d.GetString("name");
  std::string type = d.GetString("type");

  json elements = json::array();
  for (size_t i = 0; i < records.size(); ++i) {
    const json& entry = records[i];
    if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_number()) {
      return {resource::unexpectedReply(
          kReadSummary, "record " + std::to_string(i) + " has no numeric \"id\"", *listing->reply)};
    }
    std::string problem = resource::zoneEntryProblem(i, entry);
    if (!problem.empty())
      return {resource::unexpectedReply(kReadSummary, problem, *listing->reply)};
    if (recordMatchesFilters(entry, domain, name, type)) elements.push_back(recordElement(entry));
  }
  if (auto written = d.Set("records", elements); !written) {
    return {resource::unexpectedReply(kReadSummary, written.error(), *listing->reply)};
  }
  d.SetId(domain);
  return {};
}

}  // namespace zarvo::internal::datasource
