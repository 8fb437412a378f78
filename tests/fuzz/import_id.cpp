// Import IDs as users type them (terraform import, import blocks). Input: the ID.
// Properties, for every resource that reads an ID:
// - nameserver record: "DOMAIN:ID" and the name forms "DOMAIN:NAME:TYPE[:CONTENT]" split
//   into parts that join back to the ID; the number form leaves a resource ID that the
//   update and delete read back into the same parts; refusals quote the ID;
// - DNSSEC key: "DOMAIN/DIGEST" splits at its one slash and joins back;
// - domain: the ID is the name;
// - contact: the decimal ID reads as the number it spells, as the DNSSEC key's numbers
//   are read, and a canonical spelling is what that number prints as.
#include <any>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "tfplugin/context.h"
#include "tfplugin/log.h"
#include "tfplugin/provider.h"
#include "tfplugin/resource_data.h"
#include "zarvo/internal/resource/dnssec_key.h"
#include "zarvo/internal/resource/domain.h"
#include "zarvo/internal/resource/domain_contact.h"
#include "zarvo/internal/resource/nameserver_record.h"
#include "zarvo/internal/resource/nameserver_record_import.h"

namespace {

namespace resource = zarvo::internal::resource;
using tfplugin::Block;
using tfplugin::ResourceData;
using zarvo_fuzz::Printable;

const Block& RecordSchema() {
  static const Block schema = tfplugin::WithImplicitId(resource::NameserverRecordResource().schema);
  return schema;
}
const Block& DnssecSchema() {
  static const Block schema = tfplugin::WithImplicitId(resource::DNSSECKeyResource().schema);
  return schema;
}
const Block& DomainSchema() {
  static const Block schema = tfplugin::WithImplicitId(resource::DomainResource().schema);
  return schema;
}

bool HasColon(const std::string& s) { return s.find(':') != std::string::npos; }

// An optional sign and decimal digits within 64 bits, read without the library: the
// reference for both integer parsers.
std::optional<int64_t> ReferenceDecimal(std::string_view text) {
  bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  __int128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > (static_cast<__int128>(1) << 63)) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT64_MAX || value < INT64_MIN) return std::nullopt;
  return static_cast<int64_t>(value);
}

void CheckRecordIds(const std::string& id) {
  const std::string refusal =
      "unexpected format of ID (" + id + "), expected attribute1:attribute2";

  // The resource ID that update and delete read: two non-empty parts around one colon.
  auto two_parts = resource::resourceNameserverRecordParseId(id);
  size_t colon = id.find(':');
  bool one_colon = colon != std::string::npos && colon > 0 && colon + 1 < id.size() &&
                   id.find(':', colon + 1) == std::string::npos;
  FUZZ_CHECK(two_parts.has_value() == one_colon,
             "resource ID " + Printable(id) + (one_colon ? " refused" : " accepted"));
  if (two_parts) {
    FUZZ_CHECK(two_parts->domain + ":" + two_parts->record_id == id,
               "resource ID " + Printable(id) + " split into " + Printable(two_parts->domain) +
                   " and " + Printable(two_parts->record_id));
  } else {
    FUZZ_CHECK(two_parts.error() == refusal, "refusal " + Printable(two_parts.error()));
  }

  auto parsed = resource::parseRecordImportId(id);
  if (!parsed) {
    FUZZ_CHECK(parsed.error() == refusal, "refusal " + Printable(parsed.error()));
    return;
  }
  FUZZ_CHECK(!parsed->domain.empty() && !HasColon(parsed->domain),
             "import ID " + Printable(id) + " gave the domain " + Printable(parsed->domain));
  if (!parsed->record_id.empty()) {
    FUZZ_CHECK(parsed->record_id.find_first_not_of("0123456789") == std::string::npos &&
                   parsed->domain + ":" + parsed->record_id == id && parsed->type.empty() &&
                   !parsed->content,
               "import ID " + Printable(id) + " read as number " + Printable(parsed->record_id));
    // This ID becomes the resource ID, which update and delete split again.
    FUZZ_CHECK(two_parts && two_parts->domain == parsed->domain &&
                   two_parts->record_id == parsed->record_id,
               "import ID " + Printable(id) + " is no resource ID that update and delete read");
    ResourceData d = ResourceData::ForImport(&RecordSchema(), id);
    auto imported =
        resource::resourceNameserverRecordImport(tfplugin::Context::Background(), d, std::any());
    FUZZ_CHECK(imported && imported->size() == 1 && (*imported)[0].Id() == id &&
                   (*imported)[0].GetString("domain") == parsed->domain,
               "importing record " + Printable(id) + " failed or changed its ID");
    return;
  }
  FUZZ_CHECK(!parsed->type.empty() && !HasColon(parsed->type) && !HasColon(parsed->name) &&
                 (!parsed->content || !parsed->content->empty()),
             "import ID " + Printable(id) + " gave name " + Printable(parsed->name) + ", type " +
                 Printable(parsed->type));
  std::string joined = parsed->domain + ":" + parsed->name + ":" + parsed->type;
  if (parsed->content) joined += ":" + *parsed->content;
  FUZZ_CHECK(joined == id, "import ID " + Printable(id) + " joins back as " + Printable(joined));
}

void CheckDnssecKeyId(const std::string& id) {
  ResourceData d = ResourceData::ForImport(&DnssecSchema(), id);
  auto imported = resource::resourceDNSSECKeyImport(tfplugin::Context::Background(), d, std::any());
  size_t slash = id.find('/');
  bool one_slash = slash != std::string::npos && id.find('/', slash + 1) == std::string::npos;
  FUZZ_CHECK(imported.has_value() == one_slash,
             "DNSSEC key ID " + Printable(id) + (one_slash ? " refused" : " accepted"));
  if (!imported) return;
  FUZZ_CHECK(imported->size() == 1, "one DNSSEC key ID gave " + std::to_string(imported->size()));
  const ResourceData& key = (*imported)[0];
  FUZZ_CHECK(key.GetString("domain") + "/" + key.GetString("digest") == id && key.Id() == id,
             "DNSSEC key ID " + Printable(id) + " read as domain " +
                 Printable(key.GetString("domain")) + ", digest " +
                 Printable(key.GetString("digest")));
}

void CheckDomainId(const std::string& id) {
  ResourceData d = ResourceData::ForImport(&DomainSchema(), id);
  auto imported = resource::resourceDomainImport(tfplugin::Context::Background(), d, std::any());
  FUZZ_CHECK(imported && imported->size() == 1 && (*imported)[0].GetString("name") == id &&
                 (*imported)[0].Id() == id,
             "domain ID " + Printable(id) + " not taken as the name");
}

void CheckContactId(const std::string& id) {
  auto contact = resource::ParseContactId(id);
  auto decimal = resource::parseDecimalInt(id);
  auto reference = ReferenceDecimal(id);
  FUZZ_CHECK(contact.has_value() == reference.has_value() && (!contact || *contact == *reference),
             "contact ID " + Printable(id) + " read as " +
                 (contact ? std::to_string(*contact) : contact.error()));
  FUZZ_CHECK(decimal.has_value() == reference.has_value() && (!decimal || *decimal == *reference),
             "decimal " + Printable(id) + " read as " +
                 (decimal ? std::to_string(*decimal) : decimal.error()));
  if (!contact) return;
  // The contact resource writes its ID as the number prints; a canonical spelling
  // (no plus sign, no leading zeros, no "-0") is exactly that text.
  std::string digits = id.substr(id.front() == '-' || id.front() == '+' ? 1 : 0);
  bool canonical = id.front() != '+' && (digits == "0" ? id == "0" : digits.front() != '0');
  if (canonical) {
    FUZZ_CHECK(std::to_string(*contact) == id,
               "contact ID " + Printable(id) + " prints as " + std::to_string(*contact));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Attributes that do not take a value are logged; the log would drown the fuzzer's.
  tfplugin::log::SetSinkForTesting([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string id(reinterpret_cast<const char*>(data), size);
  CheckRecordIds(id);
  CheckDnssecKeyId(id);
  CheckDomainId(id);
  CheckContactId(id);
  return 0;
}
