// Data source zarvo_domain: a domain registration looked up by "name" with one
// "domain.info" call, with everything the zarvo_domain resource reads, all computed.
#pragma once

#include <any>

#include "tfplugin/provider.h"

namespace zarvo::internal::datasource {

tfplugin::DataSource DomainDataSource();

tfplugin::Diagnostics dataSourceDomainRead(const tfplugin::ContextPtr& ctx,
                                           tfplugin::ResourceData& d, const std::any& meta);

}  // namespace zarvo::internal::datasource
