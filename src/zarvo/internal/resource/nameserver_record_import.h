// Import IDs of `zarvo_nameserver_record`. Users know their records by name and type, not
// by the registrar's record number, so besides "DOMAIN:ID" an import may name a record by
// what it is: "DOMAIN:NAME:TYPE" or "DOMAIN:NAME:TYPE:CONTENT". NAME is empty for the
// zone apex; CONTENT is everything after the third ":", so that IPv6 addresses need no
// escaping. A name form is looked up in the zone listing and must pick exactly one record;
// otherwise the error lists the candidates and the import ID that picks each.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tfplugin/result.h"

namespace zarvo::internal::resource {

struct RecordImportId {
  std::string domain;
  // The "DOMAIN:ID" form: the record number as written. Empty for the name forms.
  std::string record_id;
  std::string name;  // "" names the apex
  std::string type;
  std::optional<std::string> content;
};

// Reads the three forms. "DOMAIN:ID" needs an all-digit ID; the name forms a non-empty
// TYPE and, when given, a non-empty CONTENT. Anything else is refused with the text that
// "DOMAIN:ID" has always been refused with.
tfplugin::Result<RecordImportId, std::string> parseRecordImportId(const std::string& import_id);

// One record of a zone listing, as far as an import looks at it.
struct ZoneRecord {
  std::string id;  // the listed number, as formatRecordId writes it
  std::string name;
  std::string type;
  std::string content;
};

// The records of a listing's "record" list, or what is wrong with an entry: each must be
// an object with a numeric "id", texts "type" and "content", and a text "name" if any.
tfplugin::Result<std::vector<ZoneRecord>, std::string> zoneRecordsOf(const nlohmann::json& records);

// The number of the one record of `zone` that a name form picks, or the error for the
// user. Names match as record names under the domain, in any letter case and relative or
// fully qualified; the type matches exactly; a content matches as the record type
// compares contents (host names ignore letter case and a final dot).
tfplugin::Result<std::string, std::string> recordNamedByImportId(
    const RecordImportId& wanted, const std::vector<ZoneRecord>& zone);

}  // namespace zarvo::internal::resource
