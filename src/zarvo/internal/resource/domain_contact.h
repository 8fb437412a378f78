// zarvo_domain_contact: one contact handle at the registrar, which domains name by its
// numeric ID as registrant, admin, tech or billing contact. The resource ID is that ID
// in decimal. Create, read, update and delete each make one call ("contact.create",
// "contact.info", "contact.update", "contact.delete"); import takes the ID as it comes.
#pragma once

#include <any>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "tfplugin/provider.h"
#include "zarvo/internal/api/client.h"
#include "zarvo/internal/resource/contact.h"

namespace zarvo::internal::resource {

tfplugin::Resource DomainContactResource();

tfplugin::Diagnostics resourceContactCreate(const tfplugin::ContextPtr& ctx,
                                            tfplugin::ResourceData& d, const std::any& meta);
tfplugin::Diagnostics resourceContactRead(const tfplugin::ContextPtr& ctx,
                                          tfplugin::ResourceData& d, const std::any& meta);
tfplugin::Diagnostics resourceContactUpdate(const tfplugin::ContextPtr& ctx,
                                            tfplugin::ResourceData& d, const std::any& meta);
tfplugin::Diagnostics resourceContactDelete(const tfplugin::ContextPtr& ctx,
                                            tfplugin::ResourceData& d, const std::any& meta);

// The parameters of each call. Create always sends "sp" (empty when not set) and leaves
// out "org", "fax" and "remarks" when empty. Update sends "id" as a text and, of the
// other members, those whose attribute changed (a removed value as an empty text). Read
// and delete send "id" as a number.
api::Params contactCreateParams(const Contact& c);
api::Params contactUpdateParams(const tfplugin::ResourceData& d);
api::Params contactReadParams(int64_t id);
api::Params contactDeleteParams(int64_t id);

// The resource ID as the registrar's numeric contact ID (an optional sign and decimal
// digits, 64 bits); the error names the text and why it was rejected.
tfplugin::Result<int64_t, std::string> ParseContactId(const std::string& id);

// The resource ID from "resData"."id" of a "contact.create" answer: a text as it is, a
// number as its decimal text truncated toward zero. Otherwise the error is the name of
// what "id" held ("absent" when there is none, also when "resData" is no object).
tfplugin::Result<std::string, std::string> ContactIdFromCreateReply(const nlohmann::json& res_data);

// Writes the registrar's values into the attributes; the optional texts only when the
// registrar returned one, so that a value removed there stays in the state.
void SetContactAttributes(tfplugin::ResourceData& d, const Contact& c);

}  // namespace zarvo::internal::resource
