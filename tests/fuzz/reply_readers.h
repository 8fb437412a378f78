// The resources' and data sources' readers of a registrar reply, fed one decoded reply: whatever
// its shape, each reader either refuses it or writes a state that has the resource's type and keeps
// what the reply said (checks abort through FUZZ_CHECK).
#pragma once

#include "zarvo/internal/api/response.h"

namespace zarvo_fuzz {

// "domain.info": CheckDomainInfo, then SetDomainAttributes.
void CheckDomainInfoReader(const zarvo::internal::api::Response& reply);
// "contact.info" and "contact.create": CheckContactInfo, expandContactFromInfoResponse,
// SetContactAttributes and ContactIdFromCreateReply.
void CheckContactReaders(const zarvo::internal::api::Response& reply);
// "nameserver.info": zoneRecordsOf, the record id matching and the import by name.
void CheckZoneListingReaders(const zarvo::internal::api::Response& reply);
// "dnssec.listkeys" and "dnssec.adddnskey": setDNSSECKeyNumbers and digestFromDS.
void CheckDnssecReaders(const zarvo::internal::api::Response& reply);
// The data sources' readers of "nameserver.info" and "dnssec.listkeys": what they accept
// they write whole.
void CheckDataSourceReaders(const zarvo::internal::api::Response& reply);

}  // namespace zarvo_fuzz
