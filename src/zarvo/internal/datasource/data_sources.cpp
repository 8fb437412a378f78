#include "zarvo/internal/datasource/data_sources.h"

#include "zarvo/internal/datasource/dnssec_keys.h"
#include "zarvo/internal/datasource/domain.h"
#include "zarvo/internal/datasource/domain_contact.h"
#include "zarvo/internal/datasource/nameserver_records.h"

namespace zarvo::internal::datasource {

std::map<std::string, tfplugin::DataSource> Registry() {
  return {
      {"zarvo_domain", DomainDataSource()},
      {"zarvo_domain_contact", DomainContactDataSource()},
      {"zarvo_nameserver_records", NameserverRecordsDataSource()},
      {"zarvo_dnssec_keys", DnssecKeysDataSource()},
  };
}

}  // namespace zarvo::internal::datasource
