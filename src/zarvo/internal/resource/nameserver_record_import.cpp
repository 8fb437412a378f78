#include "zarvo/internal/resource/nameserver_record_import.h"

#include "zarvo/internal/dns/names.h"
#include "zarvo/internal/resource/nameserver_record.h"

namespace zarvo::internal::resource {

namespace {

using nlohmann::json;

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string Quoted(const std::string& text) { return json(text).dump(); }

std::string ImportIdText(const RecordImportId& id) {
  std::string text = id.domain + ":" + id.name + ":" + id.type;
  if (id.content) text += ":" + *id.content;
  return text;
}

bool Picks(const RecordImportId& id, const ZoneRecord& record) {
  return record.type == id.type && dns::SameRecordName(id.name, record.name, id.domain) &&
         (!id.content || dns::SameRecordContent(id.type, *id.content, record.content, id.domain));
}

size_t CountPicked(const RecordImportId& id, const std::vector<ZoneRecord>& zone) {
  size_t count = 0;
  for (const auto& record : zone) count += Picks(id, record) ? 1 : 0;
  return count;
}

std::string WhereNamed(const std::string& name, const std::string& domain) {
  return dns::SameRecordName(name, "", domain) ? "at the apex" : "named " + Quoted(name);
}

// The import IDs that pick `record`: "DOMAIN:ID" first, as it is never ambiguous, then
// the name form that picks it alone, if any, in `wanted`'s spelling of the name. The
// three-part form is offered only when `shortest` allows it.
std::vector<std::string> ImportIdsFor(const ZoneRecord& record, const RecordImportId& wanted,
                                      const std::vector<ZoneRecord>& zone, bool shortest) {
  std::vector<std::string> ids{wanted.domain + ":" + record.id};
  if (record.type.empty() || record.type.find(':') != std::string::npos) return ids;
  RecordImportId by_type{wanted.domain, "", wanted.name, record.type, std::nullopt};
  if (shortest && CountPicked(by_type, zone) == 1) {
    ids.push_back(ImportIdText(by_type));
    return ids;
  }
  if (record.content.empty()) return ids;
  RecordImportId by_content = by_type;
  by_content.content = record.content;
  if (CountPicked(by_content, zone) == 1) ids.push_back(ImportIdText(by_content));
  return ids;
}

std::string CandidateLine(const ZoneRecord& record, const RecordImportId& wanted,
                          const std::vector<ZoneRecord>& zone, bool shortest) {
  std::string line = "\n  record " + record.id + " " + WhereNamed(record.name, wanted.domain) +
                     ", type " + record.type + ", content " + Quoted(record.content) +
                     ": import ID ";
  std::vector<std::string> ids = ImportIdsFor(record, wanted, zone, shortest);
  for (size_t i = 0; i < ids.size(); ++i) line += (i ? " or " : "") + ids[i];
  return line;
}

std::string NoRecord(const RecordImportId& wanted, const std::vector<ZoneRecord>& zone) {
  std::string text = "Import ID " + Quoted(ImportIdText(wanted)) +
                     " names no record in the zone of " + wanted.domain + ": there is no record " +
                     WhereNamed(wanted.name, wanted.domain) + " of type " + wanted.type;
  if (wanted.content) text += " with content " + Quoted(*wanted.content);
  text += ".";
  std::string candidates;
  for (const auto& record : zone) {
    if (!dns::SameRecordName(wanted.name, record.name, wanted.domain)) continue;
    candidates += CandidateLine(record, wanted, zone, /*shortest=*/true);
  }
  if (!candidates.empty()) text += " The records of that name are:" + candidates;
  return text;
}

std::string SeveralRecords(const RecordImportId& wanted,
                           const std::vector<const ZoneRecord*>& picked,
                           const std::vector<ZoneRecord>& zone) {
  std::string text = "Import ID " + Quoted(ImportIdText(wanted)) + " names " +
                     std::to_string(picked.size()) + " records in the zone of " + wanted.domain +
                     "; import one of them by an ID that names it alone:";
  for (const ZoneRecord* record : picked) {
    text += CandidateLine(*record, wanted, zone, /*shortest=*/false);
  }
  return text;
}

std::string MemberProblem(size_t index, const char* member, const char* what) {
  return "member \"" + std::string(member) + "\" of record " + std::to_string(index) + " is not " +
         what;
}

}  // namespace

tfplugin::Result<RecordImportId, std::string> parseRecordImportId(const std::string& import_id) {
  auto malformed = [&] {
    return tfplugin::MakeUnexpected("unexpected format of ID (" + import_id +
                                    "), expected attribute1:attribute2");
  };
  size_t first = import_id.find(':');
  if (first == std::string::npos || first == 0) return malformed();
  RecordImportId id;
  id.domain = import_id.substr(0, first);
  size_t second = import_id.find(':', first + 1);
  if (second == std::string::npos) {
    id.record_id = import_id.substr(first + 1);
    if (!AllDigits(id.record_id)) return malformed();
    return id;
  }
  id.name = import_id.substr(first + 1, second - first - 1);
  size_t third = import_id.find(':', second + 1);
  id.type = import_id.substr(second + 1, third == std::string::npos ? third : third - second - 1);
  if (id.type.empty()) return malformed();
  if (third != std::string::npos) {
    id.content = import_id.substr(third + 1);
    if (id.content->empty()) return malformed();
  }
  return id;
}

tfplugin::Result<std::vector<ZoneRecord>, std::string> zoneRecordsOf(const json& records) {
  std::vector<ZoneRecord> zone;
  for (size_t i = 0; i < records.size(); ++i) {
    const json& entry = records[i];
    if (!entry.is_object()) {
      return tfplugin::MakeUnexpected("record " + std::to_string(i) + " is not an object");
    }
    auto id = entry.find("id");
    if (id == entry.end() || !id->is_number()) {
      return tfplugin::MakeUnexpected(MemberProblem(i, "id", "a number"));
    }
    ZoneRecord record{formatRecordId(id->get<double>()), "", "", ""};
    auto name = entry.find("name");
    if (name != entry.end()) {
      if (!name->is_string()) return tfplugin::MakeUnexpected(MemberProblem(i, "name", "a text"));
      record.name = name->get<std::string>();
    }
    const std::pair<const char*, std::string*> texts[] = {{"type", &record.type},
                                                          {"content", &record.content}};
    for (auto [member, target] : texts) {
      auto it = entry.find(member);
      if (it == entry.end() || !it->is_string()) {
        return tfplugin::MakeUnexpected(MemberProblem(i, member, "a text"));
      }
      *target = it->get<std::string>();
    }
    zone.push_back(std::move(record));
  }
  return zone;
}

tfplugin::Result<std::string, std::string> recordNamedByImportId(
    const RecordImportId& wanted, const std::vector<ZoneRecord>& zone) {
  std::vector<const ZoneRecord*> picked;
  for (const auto& record : zone) {
    if (Picks(wanted, record)) picked.push_back(&record);
  }
  if (picked.size() == 1) return picked[0]->id;
  if (picked.empty()) return tfplugin::MakeUnexpected(NoRecord(wanted, zone));
  return tfplugin::MakeUnexpected(SeveralRecords(wanted, picked, zone));
}

}  // namespace zarvo::internal::resource
