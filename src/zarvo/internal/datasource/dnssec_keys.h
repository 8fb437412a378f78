// Data source zarvo_dnssec_keys: every DNSSEC key the registrar holds for a domain, from
// one "dnssec.listkeys" call that names the domain alone, so that keys of any status are
// listed, each as the registrar reports it.
#pragma once

#include <any>

#include <nlohmann/json.hpp>

#include "tfplugin/provider.h"
#include "tfplugin/result.h"

namespace zarvo::internal::datasource {

tfplugin::DataSource DnssecKeysDataSource();

tfplugin::Diagnostics dataSourceDnssecKeysRead(const tfplugin::ContextPtr& ctx,
                                               tfplugin::ResourceData& d, const std::any& meta);

// One listed key as an element of "keys", its numbers read from their decimal texts; the
// error says which member of key `index` is not a number. The key must have passed the
// shape check of the key resource.
tfplugin::Result<nlohmann::json, std::string> keyElement(size_t index, const nlohmann::json& key);

}  // namespace zarvo::internal::datasource
