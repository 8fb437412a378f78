// `zarvo_nameserver_record`: one DNS record, or URL/frame redirection, in the zone that
// the registrar's nameservers hold for a domain. The resource ID is the domain, ":" and
// the registrar's record id; a read finds the record by listing the whole zone. An import
// may also name the record by name and type (nameserver_record_import.h).
//
// Every change is made in place (nothing forces replacement). Updates and deletes name
// the record by its id and are judged by the registrar's result code, so a refused
// change is reported rather than recorded as done.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tfplugin/context.h"
#include "tfplugin/diagnostics.h"
#include "tfplugin/provider.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/result.h"
#include "zarvo/internal/api/client.h"

namespace zarvo::internal::resource {

tfplugin::Resource NameserverRecordResource();

struct NameserverRecordId {
  std::string domain;
  std::string record_id;
};

// Splits "domain:id"; anything but two non-empty parts around one ":" is an error that
// quotes the whole text.
tfplugin::Result<NameserverRecordId, std::string> resourceNameserverRecordParseId(
    const std::string& id);

// The registrar's numeric record id as the ID's decimal part: truncated toward zero,
// without fraction or exponent (42.0 gives "42").
std::string formatRecordId(double id);

// Whether a zone entry's numeric id belongs to a resource ID: domain + ":" +
// formatRecordId(id) equals it. Made once per read, so that scanning a zone of thousands
// of records compares numbers rather than formatting every entry's id.
class RecordIdMatcher {
 public:
  RecordIdMatcher(const std::string& domain, const std::string& resource_id);
  bool Matches(double entry_id) const;

 private:
  bool possible_ = false;     // the resource ID starts with the domain and ":"
  std::string record_part_;   // what follows
  std::optional<double> id_;  // the record part as a number, when it is plain decimal
};

// A zone listing that succeeded, with its list of records.
struct ZoneListing {
  std::shared_ptr<const api::Response> reply;
  const nlohmann::json* records;  // the "record" list inside `reply`
};

// The zone of `domain`, through the client's shared listing, or one error under `summary`
// for a failed call, a refused one, or a reply without a list of records. Every reader of
// a zone goes through here, so that they all share one listing. A reader for whom a zone
// the registrar does not know (result code 2303) is an error of its own passes
// `not_found`, which makes that error from the reply.
using ZoneNotFound = std::function<tfplugin::Diagnostic(const api::Response& reply)>;
tfplugin::Result<ZoneListing, tfplugin::Diagnostic> listZoneRecords(
    const tfplugin::ContextPtr& ctx, const api::Client& client, const std::string& domain,
    const std::string& summary, const ZoneNotFound& not_found = nullptr);

// Whether a zone listing may serve the reads of other records: a success whose every entry
// could be written back. Anything else is left to the read that asked for it.
bool isReusableZoneListing(const api::Response& reply);

// Why entry `index` of a listing cannot be read as a record (its "type" or "content" is not
// a text, or an optional member has the wrong kind); empty when it can.
std::string zoneEntryProblem(size_t index, const nlohmann::json& entry);

// Parameter objects of "nameserver.createRecord", "nameserver.updateRecord" and
// "nameserver.deleteRecord". Attributes at their type's zero value are never sent; the
// update sends only what changed; "id" goes out as a text.
api::Params nameserverRecordCreateParams(const tfplugin::ResourceData& d);
api::Params nameserverRecordUpdateParams(const tfplugin::ResourceData& d,
                                         const std::string& record_id);
api::Params nameserverRecordDeleteParams(const tfplugin::ResourceData& d,
                                         const std::string& record_id);

tfplugin::Diagnostics resourceNameserverRecordCreate(const tfplugin::ContextPtr& ctx,
                                                     tfplugin::ResourceData& d,
                                                     const std::any& meta);
tfplugin::Diagnostics resourceNameserverRecordRead(const tfplugin::ContextPtr& ctx,
                                                   tfplugin::ResourceData& d, const std::any& meta);
tfplugin::Diagnostics resourceNameserverRecordUpdate(const tfplugin::ContextPtr& ctx,
                                                     tfplugin::ResourceData& d,
                                                     const std::any& meta);
tfplugin::Diagnostics resourceNameserverRecordDelete(const tfplugin::ContextPtr& ctx,
                                                     tfplugin::ResourceData& d,
                                                     const std::any& meta);
tfplugin::Result<std::vector<tfplugin::ResourceData>, std::string> resourceNameserverRecordImport(
    const tfplugin::ContextPtr& ctx, tfplugin::ResourceData& d, const std::any& meta);

}  // namespace zarvo::internal::resource
