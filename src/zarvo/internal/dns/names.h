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

}  // namespace zarvo::internal::dns
