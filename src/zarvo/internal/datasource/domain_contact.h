// Data source zarvo_domain_contact: a contact handle looked up by its numeric "id" with one
// "contact.info" call, with everything the zarvo_domain_contact resource reads, all
// computed. Domains name their contacts by these ids.
#pragma once

#include <any>

#include "tfplugin/provider.h"

namespace zarvo::internal::datasource {

tfplugin::DataSource DomainContactDataSource();

tfplugin::Diagnostics dataSourceContactRead(const tfplugin::ContextPtr& ctx,
                                            tfplugin::ResourceData& d, const std::any& meta);

}  // namespace zarvo::internal::datasource
