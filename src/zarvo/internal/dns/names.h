// Domain names as the registrar and its users write them: relative to a zone or fully
// qualified, in any letter case, with or without the final dot. Pure functions, no I/O.
#pragma once

#include <string>
#include <string_view>

namespace zarvo::internal::dns {

// A record name made fully qualified under its domain: "" and "@" give the domain
// itself, "www" gives "www.<domain>", and a name that is qualified already (it ends in the
// domain, in any letter case, or in a final dot) stays as it is, without the final dot.
std::string Fqdn(std::string_view name, std::string_view domain);

// Whether two spellings of a record's name denote the same name in the zone of `domain`:
// their Fqdn forms are equal in any letter case. "", "@" and the domain itself all name
// the apex; "www", "WWW.example.com" and "www.example.com." name one record.
bool SameRecordName(std::string_view a, std::string_view b, std::string_view domain);

// Whether two spellings of a host name that a record points at denote the same host. A
// registrar may add or drop the final dot, change the letter case, or qualify a relative
// name with the record's domain, so the two are the same when they are equal but for
// letter case and a final dot, or when one of them, written without the final dot, read
// relative to `domain` equals the other ("mail" and "mail.example.com."). A name with a
// final dot is absolute and never read relative. An empty text names no host: it is the
// same only as another empty one.
bool SameHostName(std::string_view a, std::string_view b, std::string_view domain);

// Whether a record type's content is a host name as a whole: CNAME, MX, NS, ALIAS, PTR.
bool IsHostNameContent(std::string_view type);

// Whether two contents of a record of `type` (spelt as the schema spells types) say the
// same. Host-name types compare as SameHostName; for SRV only the last field, the target,
// is a host name, and the fields before it must be equal as written; the content of any
// other type must be equal as written.
bool SameRecordContent(std::string_view type, std::string_view a, std::string_view b,
                       std::string_view domain);

}  // namespace zarvo::internal::dns
