// zarvo_domain: one domain registration at the registrar, identified by the domain name.
// Create registers it ("domain.create"), read fetches the registrar's data
// ("domain.info"), update changes nameservers, period, renewal mode, transfer lock,
// contacts or extra data ("domain.update"), delete ends the registration
// ("domain.delete"). The contacts are the numeric IDs of contact handles.
#pragma once

#include <any>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tfplugin/provider.h"
#include "zarvo/internal/api/client.h"

namespace zarvo::internal::resource {

tfplugin::Resource DomainResource();

tfplugin::Diagnostics resourceDomainCreate(const tfplugin::ContextPtr& ctx,
                                           tfplugin::ResourceData& d, const std::any& meta);
tfplugin::Diagnostics resourceDomainRead(const tfplugin::ContextPtr& ctx, tfplugin::ResourceData& d,
                                         const std::any& meta);
tfplugin::Diagnostics resourceDomainUpdate(const tfplugin::ContextPtr& ctx,
                                           tfplugin::ResourceData& d, const std::any& meta);
tfplugin::Diagnostics resourceDomainDelete(const tfplugin::ContextPtr& ctx,
                                           tfplugin::ResourceData& d, const std::any& meta);
// Takes the domain name as the import ID and writes it into "name"; the read that
// follows fills the rest.
tfplugin::Result<std::vector<tfplugin::ResourceData>, std::string> resourceDomainImport(
    const tfplugin::ContextPtr& ctx, tfplugin::ResourceData& d, const std::any& meta);

// The parameters of each call. Create always sends "ns" (empty when there are no
// nameservers), "transferLock" and "renewalMode", and "extData" only when the map has an
// entry. Update sends "domain" and the members of the attributes that changed, all four
// contact IDs when the contacts changed, an emptied set or map as an empty array or
// object.
api::Params domainCreateParams(const tfplugin::ResourceData& d);
api::Params domainReadParams(const std::string& id);
api::Params domainUpdateParams(const tfplugin::ResourceData& d);
api::Params domainDeleteParams(const tfplugin::ResourceData& d);

// What is wrong with the "resData" of a "domain.info" answer, or nothing: it must be an
// object whose "registrant", "admin", "tech" and "billing" are numbers.
std::optional<std::string> CheckDomainInfo(const nlohmann::json& res_data);

// Writes the registrar's values into the attributes, each as it comes (an absent member
// clears its attribute; one the attribute cannot take is logged and skipped). The contact
// IDs are truncated toward zero into the single "contacts" block.
void SetDomainAttributes(tfplugin::ResourceData& d, const nlohmann::json& res_data);

}  // namespace zarvo::internal::resource
