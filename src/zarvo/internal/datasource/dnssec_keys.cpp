#include "zarvo/internal/datasource/dnssec_keys.h"

#include "zarvo/internal/datasource/lookup.h"
#include "zarvo/internal/resource/dnssec_key.h"
#include "zarvo/internal/resource/registrar_reply.h"
#include "zarvo/internal/resource/reply_check.h"

namespace zarvo::internal::datasource {

namespace {

using nlohmann::json;
using tfplugin::ErrorDiag;
using tfplugin::Schema;

constexpr char kReadSummary[] = "Could not get DNSSEC keys";

// Members of a listed key that an element carries: texts as they are, numbers read from
// the registrar's decimal texts.
constexpr std::pair<const char*, const char*> kTextMembers[] = {
    {"id", "id"}, {"public_key", "publicKey"}, {"digest", "digest"}, {"status", "status"}};
constexpr std::pair<const char*, const char*> kNumberMembers[] = {{"algorithm", "algorithmId"},
                                                                  {"digest_type", "digestTypeId"},
                                                                  {"flag", "flagId"},
                                                                  {"key_tag", "keyTag"}};

tfplugin::Block KeysSchema() {
  tfplugin::Block key = {
      {"id", Schema::String().Computed().Description("The registrar's id of the key")},
      {"public_key", Schema::String().Computed().Description("Public key, in base64")},
      {"algorithm", Schema::Int().Computed().Description("Algorithm of the key")},
      {"digest", Schema::String().Computed().Description("Digest of the key's DS record")},
      {"digest_type", Schema::Int().Computed().Description("Digest type of the DS record")},
      {"flag", Schema::Int().Computed().Description("Key flag (256=ZSK, 257=KSK)")},
      {"key_tag", Schema::Int().Computed().Description("Key tag")},
      {"status", Schema::String().Computed().Description("DNSSEC status of the key")},
  };
  return {
      {"domain", Schema::String().Required().Description("Domain whose keys are listed")},
      {"keys", Schema::ListOfBlocks(std::move(key))
                   .Computed()
                   .Description("The domain's keys, in the registrar's order")},
  };
}

}  // namespace

tfplugin::Result<json, std::string> keyElement(size_t index, const json& key) {
  json element = json::object();
  for (const auto& [attribute, member] : kTextMembers) element[attribute] = key.at(member);
  for (const auto& [attribute, member] : kNumberMembers) {
    auto number = resource::parseDecimalInt(key.at(member).get<std::string>());
    if (!number) {
      return tfplugin::MakeUnexpected("member \"" + std::string(member) + "\" of key " +
                                      std::to_string(index) + ": " + number.error());
    }
    element[attribute] = *number;
  }
  return element;
}

tfplugin::DataSource DnssecKeysDataSource() {
  tfplugin::DataSource ds;
  ds.schema = KeysSchema();
  ds.description = "Lists the DNSSEC keys the registrar holds for a domain, without managing them.";
  ds.read = dataSourceDnssecKeysRead;
  return ds;
}

tfplugin::Diagnostics dataSourceDnssecKeysRead(const tfplugin::ContextPtr& ctx,
                                               tfplugin::ResourceData& d, const std::any& meta) {
  const api::Client* client = resource::ConfiguredClient(meta);
  if (client == nullptr) return {resource::notConfigured(kReadSummary)};

  std::string domain = d.GetString("domain");
  auto reply = lookUp(ctx, *client, "dnssec.listkeys", {{"domainName", domain}},
                      {kReadSummary, "Domain not found", "domain " + quotedName(domain)});
  if (!reply) return {reply.error()};
  const json& keys = (*reply)["resData"];
  if (!keys.is_array()) {
    return {resource::unexpectedReply(kReadSummary, "\"resData\" is not a list", *reply)};
  }
  json elements = json::array();
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string problem = resource::dnssecKeyProblem(i, keys[i]);
    if (!problem.empty()) return {resource::unexpectedReply(kReadSummary, problem, *reply)};
    auto element = keyElement(i, keys[i]);
    if (!element) return {resource::unexpectedReply(kReadSummary, element.error(), *reply)};
    elements.push_back(std::move(*element));
  }
  (void)d.Set("keys", elements);
  d.SetId(domain);
  return {};
}

}  // namespace zarvo::internal::datasource
