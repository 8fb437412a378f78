#include "zarvo/internal/resource/resources.h"

#include "zarvo/internal/resource/dnssec_key.h"
#include "zarvo/internal/resource/domain.h"
#include "zarvo/internal/resource/domain_contact.h"
#include "zarvo/internal/resource/nameserver_record.h"

namespace zarvo::internal::resource {

std::map<std::string, tfplugin::Resource> Registry() {
  std::map<std::string, tfplugin::Resource> r;
  r.emplace("zarvo_nameserver_record", NameserverRecordResource());
  r.emplace("zarvo_dnssec_key", DNSSECKeyResource());
  r.emplace("zarvo_domain", DomainResource());
  r.emplace("zarvo_domain_contact", DomainContactResource());
  return r;
}

}  // namespace zarvo::internal::resource
