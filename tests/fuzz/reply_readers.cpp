#include "reply_readers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "fuzz_check.h"
#include "tfplugin/provider.h"
#include "tfplugin/resource_data.h"
#include "value_checks.h"
#include "zarvo/internal/datasource/data_sources.h"
#include "zarvo/internal/datasource/dnssec_keys.h"
#include "zarvo/internal/datasource/nameserver_records.h"
#include "zarvo/internal/dns/names.h"
#include "zarvo/internal/resource/contact.h"
#include "zarvo/internal/resource/dnssec_key.h"
#include "zarvo/internal/resource/domain.h"
#include "zarvo/internal/resource/domain_contact.h"
#include "zarvo/internal/resource/nameserver_record.h"
#include "zarvo/internal/resource/nameserver_record_import.h"
#include "zarvo/internal/resource/resources.h"

namespace zarvo_fuzz {

namespace {

namespace resource = zarvo::internal::resource;
using nlohmann::json;
using tfplugin::Block;
using tfplugin::ResourceData;
using tfplugin::Value;

// Zone entries compared pairwise; enough to meet every kind of id, few enough to stay fast.
constexpr size_t kZoneEntriesCompared = 16;

const Block& SchemaOf(const std::string& type_name) {
  static const auto* schemas = [] {
    auto* by_name = new std::map<std::string, Block>;
    for (const auto& [name, r] : resource::Registry()) {
      by_name->emplace(name, tfplugin::WithImplicitId(r.schema));
    }
    return by_name;
  }();
  return schemas->at(type_name);
}

const Block& DataSourceSchemaOf(const std::string& type_name) {
  static const auto* schemas = [] {
    auto* by_name = new std::map<std::string, Block>;
    for (const auto& [name, ds] : zarvo::internal::datasource::Registry()) {
      by_name->emplace(name, tfplugin::WithImplicitId(ds.schema));
    }
    return by_name;
  }();
  return schemas->at(type_name);
}

// The data of a refresh whose prior state has every attribute null.
ResourceData FreshRead(const Block& schema) {
  return ResourceData::ForRead(&schema, Value::ObjectOf(schema.ObjectType(), {}));
}

// What a read wrote is a state the host can take: of the resource's type, and unchanged
// through the msgpack form it is sent in.
void CheckState(const ResourceData& d) {
  Value state = d.State(/*resolve_unknowns=*/true);
  CheckValueType(state, d.BlockSchema().ObjectType());
  CheckMsgpackRoundTrip(state, d.BlockSchema().ObjectType());
}

// A JSON number as an integer attribute holds it: truncated toward zero, clamped to 64 bits.
int64_t TruncatedToInt64(double x) {
  if (std::isnan(x)) return 0;
  double t = std::trunc(x);
  if (t >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (t < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(t);
}

std::string Dump(const json& j) {
  return Printable(j.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The text attribute as a read leaves it: the reply's text, or nothing when the member
// is absent or no text.
std::string ExpectedText(const json& object, const char* member) {
  auto it = object.find(member);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void CheckDomainInfoReader(const zarvo::internal::api::Response& reply) {
  const json& res_data = reply["resData"];
  if (resource::CheckDomainInfo(res_data)) return;
  ResourceData d = FreshRead(SchemaOf("zarvo_domain"));
  resource::SetDomainAttributes(d, res_data);
  CheckState(d);
  FUZZ_CHECK(d.GetString("name") == ExpectedText(res_data, "domain"),
             "name " + Printable(d.GetString("name")) + " from " + Dump(res_data));
  FUZZ_CHECK(d.GetString("period") == ExpectedText(res_data, "period"),
             "period " + Printable(d.GetString("period")) + " from " + Dump(res_data));
  // The contact ids, numbers as CheckDomainInfo made sure, go truncated into one block.
  auto blocks = d.GetBlocks("contacts");
  FUZZ_CHECK(blocks.size() == 1,
             std::to_string(blocks.size()) + " contact blocks from " + Dump(res_data));
  for (const char* role : {"registrant", "admin", "tech", "billing"}) {
    int64_t want = TruncatedToInt64(res_data[role].get<double>());
    Value got = *blocks[0].Attr(role);
    FUZZ_CHECK(!got.IsNull() && got.AsNumber() == tfplugin::Number::Int(want),
               std::string(role) + " is " + got.DebugString() + ", want " + std::to_string(want) +
                   ", from " + Dump(res_data));
  }
}

void CheckContactReaders(const zarvo::internal::api::Response& reply) {
  const json& res_data = reply["resData"];

  // "contact.create": the new contact's id becomes the resource ID, which every later
  // call reads back with ParseContactId.
  auto id = resource::ContactIdFromCreateReply(res_data);
  if (res_data.is_object() && res_data.contains("id")) {
    const json& raw = res_data["id"];
    if (raw.is_string()) {
      FUZZ_CHECK(id && *id == raw.get<std::string>(),
                 "id " + Dump(raw) + " read as " + (id ? Printable(*id) : id.error()));
    } else if (raw.is_number()) {
      FUZZ_CHECK(id.has_value(), "numeric id " + Dump(raw) + " refused: " + id.error());
      double whole = std::trunc(raw.get<double>());
      if (std::fabs(whole) < 9223372036854775808.0) {
        auto back = resource::ParseContactId(*id);
        FUZZ_CHECK(back && *back == static_cast<int64_t>(whole),
                   "id " + Dump(raw) + " became the resource ID " + Printable(*id) +
                       ", which reads back as " + (back ? std::to_string(*back) : back.error()));
      }
    } else {
      FUZZ_CHECK(!id.has_value(), "id " + Dump(raw) + " taken as " + Printable(*id));
    }
  } else {
    FUZZ_CHECK(!id && id.error() == "absent", "no id in " + Dump(res_data) + ", yet it gave " +
                                                  (id ? Printable(*id) : id.error()));
  }

  // "contact.info": once CheckContactInfo accepts the reply, reading it fails only for a
  // "protection" that holds no boolean word, and the state holds exactly the contact.
  if (resource::CheckContactInfo(res_data)) return;
  const json& info = res_data["contact"];
  auto contact = resource::expandContactFromInfoResponse(info);
  bool protection_word =
      resource::ParseProtectionWord(info["protection"].get_ref<const std::string&>()).has_value();
  FUZZ_CHECK(contact.has_value() == protection_word,
             "contact " + Dump(info) + (contact ? " read" : " refused: " + contact.error()));
  if (!contact) return;
  ResourceData d = FreshRead(SchemaOf("zarvo_domain_contact"));
  resource::SetContactAttributes(d, *contact);
  CheckState(d);
  FUZZ_CHECK(resource::expandContactFromResourceData(d) == *contact,
             "the state of contact " + Dump(info) + " reads back differently");
}

void CheckZoneListingReaders(const zarvo::internal::api::Response& reply) {
  const json& res_data = reply["resData"];
  if (!res_data.is_object()) return;
  auto listed = res_data.find("record");
  if (listed == res_data.end() || !listed->is_array()) return;
  const json& records = *listed;
  std::string domain = ExpectedText(res_data, "domain");
  if (domain.empty()) domain = "example.com";

  auto zone = resource::zoneRecordsOf(records);
  if (!zone) return;
  FUZZ_CHECK(zone->size() == records.size(),
             std::to_string(zone->size()) + " records read of " + std::to_string(records.size()));
  size_t compared = std::min(zone->size(), kZoneEntriesCompared);
  for (size_t i = 0; i < compared; ++i) {
    const resource::ZoneRecord& record = (*zone)[i];
    // A read finds its record by the number in its resource ID; the matcher must agree
    // with the ID that the create or import wrote, for every entry of the zone.
    std::string resource_id = domain + ":" + record.id;
    const resource::RecordIdMatcher belongs(domain, resource_id);
    for (size_t j = 0; j < compared; ++j) {
      double entry_id = records[j]["id"].get<double>();
      bool same = domain + ":" + resource::formatRecordId(entry_id) == resource_id;
      FUZZ_CHECK(belongs.Matches(entry_id) == same, "resource ID " + Printable(resource_id) +
                                                        (same ? " does not match" : " matches") +
                                                        " entry id " + Dump(records[j]["id"]));
    }
    // A record's own name, type and content name it: an import by them finds it, alone
    // or among others, but never reports that no record has them.
    if (record.type.empty()) continue;  // no import ID can name an empty type
    resource::RecordImportId wanted{domain, "", record.name, record.type, std::nullopt};
    if (!record.content.empty()) wanted.content = record.content;
    auto picked = resource::recordNamedByImportId(wanted, *zone);
    if (picked) {
      bool found = std::any_of(zone->begin(), zone->end(), [&](const auto& r) {
        return r.id == *picked && r.type == record.type &&
               zarvo::internal::dns::SameRecordName(r.name, record.name, domain);
      });
      FUZZ_CHECK(found, "the import of record " + std::to_string(i) + " picked " +
                            Printable(*picked) + ", no record of that name and type");
    } else {
      FUZZ_CHECK(picked.error().find(" names no record ") == std::string::npos,
                 "record " + std::to_string(i) + " of " + Dump(records) +
                     " cannot be found by its own name: " + Printable(picked.error()));
    }
  }
}

void CheckDnssecReaders(const zarvo::internal::api::Response& reply) {
  const json& res_data = reply["resData"];

  // "dnssec.adddnskey": the digest is the fourth of four fields.
  if (res_data.is_object()) {
    auto ds = res_data.find("ds");
    if (ds != res_data.end() && ds->is_string()) {
      const std::string& text = ds->get_ref<const std::string&>();
      auto digest = resource::digestFromDS(text);
      bool four_fields = std::count(text.begin(), text.end(), ' ') == 3;
      FUZZ_CHECK(digest.has_value() == four_fields, "DS " + Printable(text));
      if (digest) {
        FUZZ_CHECK(digest->find(' ') == std::string::npos && text.ends_with(" " + *digest),
                   "DS " + Printable(text) + " gave the digest " + Printable(*digest));
      }
    }
  }

  // "dnssec.listkeys": the read checks that the first key holds texts, then parses them.
  if (!res_data.is_array() || res_data.empty() || !res_data[0].is_object()) return;
  const json& key = res_data[0];
  const std::pair<const char*, const char*> fields[] = {{"algorithm", "algorithmId"},
                                                        {"digest_type", "digestTypeId"},
                                                        {"flag", "flagId"},
                                                        {"key_tag", "keyTag"}};
  for (const auto& [attribute, member] : fields) {
    if (!key.contains(member) || !key[member].is_string()) return;
  }
  ResourceData d = FreshRead(SchemaOf("zarvo_dnssec_key"));
  auto diags = resource::setDNSSECKeyNumbers(d, key);
  size_t unparsable = 0;
  for (const auto& [attribute, member] : fields) {
    auto parsed = resource::parseDecimalInt(key[member].get<std::string>());
    if (!parsed) {
      ++unparsable;
      continue;
    }
    FUZZ_CHECK(d.GetInt(attribute) == *parsed, std::string(attribute) + " is " +
                                                   std::to_string(d.GetInt(attribute)) + " from " +
                                                   Dump(key));
  }
  FUZZ_CHECK(diags.size() == unparsable, std::to_string(diags.size()) + " errors for " +
                                             std::to_string(unparsable) +
                                             " unparsable numbers in " + Dump(key));
  CheckState(d);
}

void CheckDataSourceReaders(const zarvo::internal::api::Response& reply) {
  namespace datasource = zarvo::internal::datasource;
  const json& res_data = reply["resData"];

  // zarvo_nameserver_records: every entry the read accepts becomes an element that the
  // list takes, so that a listing the read let through is never half written.
  if (res_data.is_object() && res_data.contains("record") && res_data["record"].is_array()) {
    const json& records = res_data["record"];
    json elements = json::array();
    bool accepted = true;
    for (size_t i = 0; i < records.size() && accepted; ++i) {
      const json& entry = records[i];
      accepted = entry.is_object() && entry.contains("id") && entry["id"].is_number() &&
                 resource::zoneEntryProblem(i, entry).empty();
      if (accepted) elements.push_back(datasource::recordElement(entry));
    }
    if (accepted) {
      ResourceData d = FreshRead(DataSourceSchemaOf("zarvo_nameserver_records"));
      auto written = d.Set("records", elements);
      FUZZ_CHECK(written.has_value(), "records of " + Dump(records) + " not written: " +
                                          Printable(written ? std::string() : written.error()));
      FUZZ_CHECK(d.Get("records").Length() == records.size(),
                 std::to_string(d.Get("records").Length()) + " records written of " +
                     std::to_string(records.size()));
      CheckState(d);
    }
  }

  // zarvo_dnssec_keys: likewise for every key.
  if (!res_data.is_array()) return;
  json elements = json::array();
  for (size_t i = 0; i < res_data.size(); ++i) {
    if (!resource::dnssecKeyProblem(i, res_data[i]).empty()) return;
    auto element = datasource::keyElement(i, res_data[i]);
    if (!element) return;
    elements.push_back(std::move(*element));
  }
  ResourceData d = FreshRead(DataSourceSchemaOf("zarvo_dnssec_keys"));
  auto written = d.Set("keys", elements);
  FUZZ_CHECK(written.has_value(), "keys of " + Dump(res_data) + " not written: " +
                                      Printable(written ? std::string() : written.error()));
  FUZZ_CHECK(d.Get("keys").Length() == res_data.size(), std::to_string(d.Get("keys").Length()) +
                                                            " keys written of " +
                                                            std::to_string(res_data.size()));
  CheckState(d);
}

}  // namespace zarvo_fuzz
