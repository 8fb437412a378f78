// `zarvo_dnssec_key`: one DNSSEC key of a domain. The registrar computes the key's DS
// digest when the key is added; the key is then found again by domain and digest, and
// its registrar id becomes the resource ID. Every input forces replacement, so there is
// no update.
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tfplugin/context.h"
#include "tfplugin/diagnostics.h"
#include "tfplugin/provider.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/result.h"
#include "zarvo/internal/api/client.h"

namespace zarvo::internal::resource {

tfplugin::Resource DNSSECKeyResource();

// Why key `index` of a "dnssec.listkeys" answer cannot be read: it must be an object whose
// "id", "ownerName", "publicKey", "digest", "status", "algorithmId", "digestTypeId",
// "flagId" and "keyTag" are texts. Empty when it can.
std::string dnssecKeyProblem(size_t index, const nlohmann::json& key);

// Parameter objects of "dnssec.adddnskey", "dnssec.listkeys" and "dnssec.deletednskey".
// The key goes out as a DNSKEY record in presentation form with flags 257 and protocol 3.
api::Params dnssecKeyCreateParams(const tfplugin::ResourceData& d);
api::Params dnssecKeyListParams(const tfplugin::ResourceData& d);
api::Params dnssecKeyDeleteParams(const tfplugin::ResourceData& d);

// The digest, the fourth of exactly four fields separated by single spaces in the DS
// record data that the registrar returns; nothing when the text has another shape.
std::optional<std::string> digestFromDS(const std::string& ds);

// A signed decimal integer: an optional sign and digits, within 64 bits, nothing else.
// The error names the text and says whether it was malformed or out of range.
tfplugin::Result<int64_t, std::string> parseDecimalInt(const std::string& text);

// Writes "algorithm", "digest_type", "flag" and "key_tag" from the decimal texts of a
// listed key. Each text that does not parse leaves its attribute alone and adds one
// error; the others are still written. The key must hold the four members as texts.
tfplugin::Diagnostics setDNSSECKeyNumbers(tfplugin::ResourceData& d, const nlohmann::json& key);

tfplugin::Diagnostics resourceDNSSECKeyCreate(const tfplugin::ContextPtr& ctx,
                                              tfplugin::ResourceData& d, const std::any& meta);
tfplugin::Diagnostics resourceDNSSECKeyRead(const tfplugin::ContextPtr& ctx,
                                            tfplugin::ResourceData& d, const std::any& meta);
tfplugin::Diagnostics resourceDNSSECKeyDelete(const tfplugin::ContextPtr& ctx,
                                              tfplugin::ResourceData& d, const std::any& meta);
// Takes "domain/digest"; the read that follows finds the key and sets its real ID.
tfplugin::Result<std::vector<tfplugin::ResourceData>, std::string> resourceDNSSECKeyImport(
    const tfplugin::ContextPtr& ctx, tfplugin::ResourceData& d, const std::any& meta);

}  // namespace zarvo::internal::resource
