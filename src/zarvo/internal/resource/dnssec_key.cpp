#include "zarvo/internal/resource/dnssec_key.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <system_error>

#include "zarvo/internal/resource/registrar_reply.h"
#include "zarvo/internal/resource/reply_check.h"

namespace zarvo::internal::resource {

namespace {

using nlohmann::json;
using tfplugin::Diagnostics;
using tfplugin::ErrorDiag;
using tfplugin::ResourceData;
using tfplugin::Schema;

constexpr char kCreateSummary[] = "Could not add DNSKEY";
constexpr char kReadSummary[] = "Could not get DNSSEC keys";
constexpr char kDeleteSummary[] = "Could not delete DNSKEY";

// The members of a listed key that the read takes, all texts.
constexpr const char* kKeyMembers[] = {"id",           "ownerName", "publicKey",
                                       "digest",       "status",    "algorithmId",
                                       "digestTypeId", "flagId",    "keyTag"};

struct NumberField {
  const char* attribute;
  const char* member;
  const char* summary;
};
constexpr NumberField kNumberFields[] = {
    {"algorithm", "algorithmId", "algorithm: failed to parse int from string"},
    {"digest_type", "digestTypeId", "digest_type: failed to parse int from string"},
    {"flag", "flagId", "flag: failed to parse int from string"},
    {"key_tag", "keyTag", "key_tag: failed to parse int from string"},
};

std::string Quoted(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

Diagnostics ReadKey(const tfplugin::ContextPtr& ctx, ResourceData& d, const api::Client& client) {
  auto reply = client.Call(ctx, "dnssec.listkeys", dnssecKeyListParams(d));
  if (!reply) return {ErrorDiag(kReadSummary, reply.error().Message())};
  if (reply->Code() != 1000) {
    return {ErrorDiag(kReadSummary,
                      "API response not status code 1000. Got response: " + reply->ApiError())};
  }

  const json& keys = (*reply)["resData"];
  if (!keys.is_array()) return {unexpectedReply(kReadSummary, "\"resData\" is not a list", *reply)};
  if (keys.empty()) {
    // The key was removed at the registrar, or is no longer active: leaving it in the
    // state would hide that, so it goes, and the next plan adds it again. Right after a
    // create no ID has been set yet, so this changes nothing there.
    std::string digest = d.GetString("digest");
    std::string domain = d.GetString("domain");
    d.SetId("");
    return {tfplugin::WarningDiag(
        "DNSSEC key not found",
        "The registrar lists no active key with digest " + digest + " for domain " + domain +
            "; it is removed from the state, so that the next apply adds it again.")};
  }

  // Only the first key is used. Its shape is checked in full before anything is
  // written, so that a bad reply leaves the state as it was.
  const json& key = keys[0];
  std::string problem = dnssecKeyProblem(0, key);
  if (!problem.empty()) return {unexpectedReply(kReadSummary, problem, *reply)};

  d.SetId(key["id"].get<std::string>());
  (void)d.Set("domain", key["ownerName"]);
  (void)d.Set("public_key", key["publicKey"]);
  (void)d.Set("digest", key["digest"]);
  (void)d.Set("status", key["status"]);
  return setDNSSECKeyNumbers(d, key);
}

}  // namespace

std::string dnssecKeyProblem(size_t index, const json& key) {
  std::string which = "key " + std::to_string(index);
  if (!key.is_object()) return which + " is not an object";
  for (const char* member : kKeyMembers) {
    auto it = key.find(member);
    if (it == key.end() || !it->is_string()) {
      return "member \"" + std::string(member) + "\" of " + which + " is not a text";
    }
  }
  return {};
}

api::Params dnssecKeyCreateParams(const ResourceData& d) {
  std::string domain = d.GetString("domain");
  std::string dnskey = domain + ". IN DNSKEY 257 3 " + std::to_string(d.GetInt("algorithm")) + " " +
                       d.GetString("public_key");
  return {{"domainName", domain}, {"dnskey", dnskey}, {"calculateDigest", true}};
}

api::Params dnssecKeyListParams(const ResourceData& d) {
  return {{"domainName", d.GetString("domain")},
          {"digest", d.GetString("digest")},
          {"active", int64_t{1}}};
}

api::Params dnssecKeyDeleteParams(const ResourceData& d) { return {{"key", d.Id()}}; }

std::optional<std::string> digestFromDS(const std::string& ds) {
  if (std::count(ds.begin(), ds.end(), ' ') != 3) return std::nullopt;
  return ds.substr(ds.rfind(' ') + 1);
}

tfplugin::Result<int64_t, std::string> parseDecimalInt(const std::string& text) {
  bool has_sign = !text.empty() && (text.front() == '+' || text.front() == '-');
  std::string_view digits = std::string_view(text).substr(has_sign ? 1 : 0);
  // from_chars takes a minus sign but not a plus sign.
  std::string_view number = (has_sign && text.front() == '+') ? digits : std::string_view(text);
  bool well_formed = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                    [](char c) { return c >= '0' && c <= '9'; });
  if (!well_formed) return tfplugin::MakeUnexpected("parsing " + Quoted(text) + ": invalid syntax");

  int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return tfplugin::MakeUnexpected("parsing " + Quoted(text) + ": value out of range");
  }
  if (ec != std::errc() || end != number.data() + number.size()) {
    return tfplugin::MakeUnexpected("parsing " + Quoted(text) + ": invalid syntax");
  }
  return value;
}

Diagnostics setDNSSECKeyNumbers(ResourceData& d, const json& key) {
  Diagnostics diags;
  for (const auto& f : kNumberFields) {
    auto it = key.find(f.member);
    std::string text = (it != key.end() && it->is_string()) ? it->get<std::string>() : "";
    auto value = parseDecimalInt(text);
    if (!value) {
      diags.push_back(ErrorDiag(f.summary, value.error()));
      continue;
    }
    (void)d.Set(f.attribute, *value);
  }
  return diags;
}

Diagnostics resourceDNSSECKeyCreate(const tfplugin::ContextPtr& ctx, ResourceData& d,
                                    const std::any& meta) {
  const api::Client* client = ConfiguredClient(meta);
  if (client == nullptr) return {notConfigured(kCreateSummary)};

  auto reply = client->Call(ctx, "dnssec.adddnskey", dnssecKeyCreateParams(d));
  if (!reply) return {ErrorDiag(kCreateSummary, reply.error().Message())};
  if (!isChangeAccepted(*reply)) {
    return {ErrorDiag(kCreateSummary, "API response not status code 1000 or 1001. Got response: " +
                                          reply->ApiError())};
  }

  const json& res_data = (*reply)["resData"];
  if (!res_data.is_object())
    return {unexpectedReply(kCreateSummary, "\"resData\" is not an object", *reply)};
  auto ds = res_data.find("ds");
  if (ds == res_data.end() || !ds->is_string()) {
    return {unexpectedReply(kCreateSummary, "\"ds\" is not a text", *reply)};
  }
  auto digest = digestFromDS(ds->get<std::string>());
  if (!digest) {
    return {
        ErrorDiag("Could not parse returned DS",
                  "API response not in expected format. Got response: " + ds->get<std::string>())};
  }
  (void)d.Set("digest", *digest);

  // The key is found again by its digest; that read sets the resource ID.
  (void)ReadKey(ctx, d, *client);
  return {};
}

Diagnostics resourceDNSSECKeyRead(const tfplugin::ContextPtr& ctx, ResourceData& d,
                                  const std::any& meta) {
  const api::Client* client = ConfiguredClient(meta);
  if (client == nullptr) return {notConfigured(kReadSummary)};
  return ReadKey(ctx, d, *client);
}

Diagnostics resourceDNSSECKeyDelete(const tfplugin::ContextPtr& ctx, ResourceData& d,
                                    const std::any& meta) {
  const api::Client* client = ConfiguredClient(meta);
  if (client == nullptr) return {notConfigured(kDeleteSummary)};

  auto reply = client->Call(ctx, "dnssec.deletednskey", dnssecKeyDeleteParams(d));
  if (!reply) return {ErrorDiag(kDeleteSummary, reply.error().Message())};
  if (!isChangeAccepted(*reply)) {
    return {ErrorDiag(kDeleteSummary, "API response not status code 1000 pr 1001. Got response: " +
                                          reply->ApiError())};
  }
  return {};
}

tfplugin::Result<std::vector<ResourceData>, std::string> resourceDNSSECKeyImport(
    const tfplugin::ContextPtr&, ResourceData& d, const std::any&) {
  std::string id = d.Id();
  size_t slash = id.find('/');
  if (slash == std::string::npos || id.find('/', slash + 1) != std::string::npos) {
    return tfplugin::MakeUnexpected(
        std::string("invalid resource import specifier. Use: terraform import <domain>/<digest>"));
  }
  (void)d.Set("domain", id.substr(0, slash));
  (void)d.Set("digest", id.substr(slash + 1));
  return std::vector<ResourceData>{d};
}

tfplugin::Resource DNSSECKeyResource() {
  tfplugin::Resource r;
  r.schema = tfplugin::Block{
      {"domain", Schema::String().Required().ForceNew().Description("Name of the domain")},
      {"public_key",
       Schema::String().Required().ForceNew().Description("Public key of the domain")},
      {"algorithm",
       Schema::Int().Required().ForceNew().Description("Algorithm used for the public key")},
      {"digest", Schema::String().Computed().Description("Computed digest for the public key")},
      {"digest_type", Schema::Int().Computed().Description("Digest type")},
      {"flag", Schema::Int().Computed().Description("Key flag (256=ZSK, 257=KSK)")},
      {"key_tag", Schema::Int().Computed().Description("Key tag")},
      {"status", Schema::String().Computed().Description("DNSSEC status")},
  };
  r.create = resourceDNSSECKeyCreate;
  r.read = resourceDNSSECKeyRead;
  r.del = resourceDNSSECKeyDelete;
  r.importer = resourceDNSSECKeyImport;
  return r;
}

}  // namespace zarvo::internal::resource
