// Data source zarvo_nameserver_records: the records of a domain's zone, from one zone
// listing ("nameserver.info") shared with the record resources read in the same run,
// optionally narrowed to one "name" (matched as imports match names: in any letter case,
// relative or fully qualified, "" or "@" for the apex) and one "type". Each record comes
// as the registrar lists it.
#pragma once

#include <any>
#include <string>

#include <nlohmann/json.hpp>

#include "tfplugin/provider.h"

namespace zarvo::internal::datasource {

tfplugin::DataSource NameserverRecordsDataSource();

tfplugin::Diagnostics dataSourceNameserverRecordsRead(const tfplugin::ContextPtr& ctx,
                                                      tfplugin::ResourceData& d,
                                                      const std::any& meta);

// Whether a listed record passes the filters: an empty filter passes everything.
bool recordMatchesFilters(const nlohmann::json& entry, const std::string& domain,
                          const std::string& name, const std::string& type);

// One listed record as an element of "records": "id" as the decimal record number, "name"
// as listed ("" when the registrar leaves it out), members the listing lacks null.
nlohmann::json recordElement(const nlohmann::json& entry);

}  // namespace zarvo::internal::datasource
