/*
 * Tests import IDs for nameserver records. parseRecordImportId splits an ID into domain plus
 * either a record number or name, type and optional content. zoneRecordsOf checks a registrar's
 * record list and turns it into ZoneRecords. recordNamedByImportId picks one record from a zone by
 * a parsed ID, and when none or several match, its error lists the candidates.
 */
#include "zarvo/internal/resource/nameserver_record_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zarvo::internal::resource {
namespace {

using nlohmann::json;

// A second segment of digits alone is a record number. Otherwise the ID is name:type, with
// everything after the third colon kept as content, colons included. So "example.com:42:7" has
// name "42" and type "7". Name may be empty for the apex, but domain and type may not, and a
// trailing colon with no content is rejected. Each failure gives the same message.
TEST(RecordImportIdTest, ReadsTheNumberAndTheNameForms) {
  struct Case {
    std::string id;
    bool ok;
    RecordImportId parsed;
  } cases[] = {
      {"example.com:42", true, {"example.com", "42", "", "", std::nullopt}},
      {"example.com:www:A", true, {"example.com", "", "www", "A", std::nullopt}},
      {"example.com::MX", true, {"example.com", "", "", "MX", std::nullopt}},
      {"example.com:v6:AAAA:2001:db8::1", true, {"example.com", "", "v6", "AAAA", "2001:db8::1"}},
      {"example.com:_sip._tcp:SRV:0 5060 sip.example.com",
       true,
       {"example.com", "", "_sip._tcp", "SRV", "0 5060 sip.example.com"}},
      {"example.com:42:7", true, {"example.com", "", "42", "7", std::nullopt}},
      {"example.com", false, {}},
      {":42", false, {}},
      {"::A", false, {}},
      {"example.com:", false, {}},
      {"example.com:www", false, {}},
      {"example.com:-3", false, {}},
      {"example.com:4 2", false, {}},
      {"example.com:www:", false, {}},
      {"example.com:www::192.0.2.1", false, {}},
      {"example.com:www:A:", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    auto got = parseRecordImportId(c.id);
    ASSERT_EQ(got.has_value(), c.ok) << c.id;
    if (!c.ok) {
      EXPECT_EQ(got.error(),
                "unexpected format of ID (" + c.id + "), expected attribute1:attribute2");
      continue;
    }
    EXPECT_EQ(got->domain, c.parsed.domain) << c.id;
    EXPECT_EQ(got->record_id, c.parsed.record_id) << c.id;
    EXPECT_EQ(got->name, c.parsed.name) << c.id;
    EXPECT_EQ(got->type, c.parsed.type) << c.id;
    EXPECT_EQ(got->content, c.parsed.content) << c.id;
  }
}

// id must be a number, and 7.0 reads as "7". type and content must be texts. name may be absent,
// read as "", but if present must be text. Each entry must be an object, and the error names the
// record's index.
TEST(RecordImportIdTest, ZoneEntriesNeedTheirMembersAsTexts) {
  struct Case {
    json records;
    const char* problem;  // null: read
  } cases[] = {
      {json::array({{{"id", 7.0}, {"type", "A"}, {"content", "192.0.2.1"}}}), nullptr},
      {json::array({{{"id", 7}, {"type", "A"}, {"content", "192.0.2.1"}, {"name", 3}}}),
       "member \"name\" of record 0 is not a text"},
      {json::array({{{"id", 7}, {"type", "A"}, {"content", "192.0.2.1"}}, json::array()}),
       "record 1 is not an object"},
      {json::array({{{"id", "7"}, {"type", "A"}, {"content", "192.0.2.1"}}}),
       "member \"id\" of record 0 is not a number"},
      {json::array({{{"id", 7}, {"content", "192.0.2.1"}}}),
       "member \"type\" of record 0 is not a text"},
      {json::array({{{"id", 7}, {"type", "A"}, {"content", nullptr}}}),
       "member \"content\" of record 0 is not a text"},
  };
  for (const auto& c : cases) {
    auto zone = zoneRecordsOf(c.records);
    if (c.problem == nullptr) {
      ASSERT_TRUE(zone.has_value()) << zone.error();
      ASSERT_EQ(zone->size(), 1u);
      EXPECT_EQ((*zone)[0].id, "7");
      EXPECT_EQ((*zone)[0].name, "");
      continue;
    }
    ASSERT_FALSE(zone.has_value()) << c.records;
    EXPECT_EQ(zone.error(), c.problem);
  }
}

// A zone as a registrar lists it: names relative and fully qualified, one of them in
// upper case, an apex both empty and spelt as the domain.
const std::vector<ZoneRecord> kZone = {
    {"1", "www", "A", "192.0.2.1"},
    {"2", "www.example.com", "A", "192.0.2.2"},
    {"3", "", "MX", "mail.example.com"},
    {"4", "example.com", "TXT", "v=spf1 -all"},
    {"5", "FTP", "CNAME", "files.example.org."},
    {"6", "v6", "AAAA", "2001:db8::1"},
    {"7", "www", "AAAA", "2001:db8::7"},
    {"8", "dup", "TXT", "x"},
    {"9", "dup", "TXT", "x"},
};

// Returns "record <id>" for a match or the error text, so a case compares one string. A parse
// failure fails the test and yields "".
std::string Pick(const std::string& import_id) {
  auto id = parseRecordImportId(import_id);
  EXPECT_TRUE(id.has_value()) << import_id;
  if (!id) return "";
  auto picked = recordNamedByImportId(*id, kZone);
  return picked ? "record " + *picked : picked.error();
}

TEST(RecordImportIdTest, NameFormsPickOneRecord) {
  struct Case {
    const char* import_id;
    const char* picked;
  } cases[] = {
      {"example.com::MX", "record 3"},
      {"example.com:example.com:MX", "record 3"},
      {"example.com:@:TXT", "record 4"},
      {"example.com::TXT", "record 4"},
      {"example.com:ftp.example.com.:CNAME", "record 5"},
      {"example.com:ftp:CNAME:files.example.org", "record 5"},
      {"example.com:FTP:CNAME:FILES.example.org.", "record 5"},
      {"example.com:v6:AAAA:2001:db8::1", "record 6"},
      {"example.com:WWW:A:192.0.2.2", "record 2"},
      {"example.com:www.example.com.:A:192.0.2.1", "record 1"},
      {"example.com:www:AAAA", "record 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(Pick(c.import_id), c.picked) << c.import_id;
}

// On several matches the error lists each match with its numeric ID and, where one exists, a
// name:type or name:type:content ID that picks it alone. Identical records 8 and 9 get only
// numeric IDs. On no match it lists every record of that name, whatever its type, or only the
// sentence when none carries the name.
TEST(RecordImportIdTest, AmbiguousOrUnknownNamesListTheCandidates) {
  struct Case {
    const char* import_id;
    std::string error;
  } cases[] = {
      {"example.com:www:A",
       "Import ID \"example.com:www:A\" names 2 records in the zone of example.com; import one of "
       "them by an ID that names it alone:\n"
       "  record 1 named \"www\", type A, content \"192.0.2.1\": import ID example.com:1 or "
       "example.com:www:A:192.0.2.1\n"
       "  record 2 named \"www.example.com\", type A, content \"192.0.2.2\": import ID "
       "example.com:2 or example.com:www:A:192.0.2.2"},
      {"example.com:dup:TXT:x",
       "Import ID \"example.com:dup:TXT:x\" names 2 records in the zone of example.com; import one "
       "of them by an ID that names it alone:\n"
       "  record 8 named \"dup\", type TXT, content \"x\": import ID example.com:8\n"
       "  record 9 named \"dup\", type TXT, content \"x\": import ID example.com:9"},
      {"example.com:www:CNAME",
       "Import ID \"example.com:www:CNAME\" names no record in the zone of example.com: there is "
       "no record named \"www\" of type CNAME. The records of that name are:\n"
       "  record 1 named \"www\", type A, content \"192.0.2.1\": import ID example.com:1 or "
       "example.com:www:A:192.0.2.1\n"
       "  record 2 named \"www.example.com\", type A, content \"192.0.2.2\": import ID "
       "example.com:2 or example.com:www:A:192.0.2.2\n"
       "  record 7 named \"www\", type AAAA, content \"2001:db8::7\": import ID example.com:7 or "
       "example.com:www:AAAA"},
      {"example.com::MX:other.example.com",
       "Import ID \"example.com::MX:other.example.com\" names no record in the zone of "
       "example.com: there is no record at the apex of type MX with content "
       "\"other.example.com\". The records of that name are:\n"
       "  record 3 at the apex, type MX, content \"mail.example.com\": import ID example.com:3 or "
       "example.com::MX\n"
       "  record 4 at the apex, type TXT, content \"v=spf1 -all\": import ID example.com:4 or "
       "example.com::TXT"},
      {"example.com:mail:MX",
       "Import ID \"example.com:mail:MX\" names no record in the zone of example.com: there is no "
       "record named \"mail\" of type MX."},
  };
  for (const auto& c : cases) EXPECT_EQ(Pick(c.import_id), c.error) << c.import_id;
  // The type is matched as written: a lower-case type picks nothing.
  EXPECT_THAT(Pick("example.com:v6:aaaa"),
              ::testing::StartsWith("Import ID \"example.com:v6:aaaa\" names no record"));
}

}  // namespace
}  // namespace zarvo::internal::resource
