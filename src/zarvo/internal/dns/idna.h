// Internationalised domain names in the ASCII form that the DNS and the registrar use:
// "bücher.example" is "xn--bcher-kva.example". Pure functions, no I/O.
#pragma once

#include <string>
#include <string_view>

#include "tfplugin/result.h"

namespace zarvo::internal::dns {

// The ASCII form of a domain name by UTS #46 non-transitional processing (so "faß.de"
// keeps its sharp s, as browsers and registries now do), lower case, a final dot kept.
// Labels that are ASCII already pass unchanged but for letter case. Besides what IDNA
// itself refuses, the result must be a usable DNS name: no empty label, labels of at most
// 63 and a name of at most 253 octets, only letters, digits, hyphens and underscores
// (service labels such as "_dmarc"), with "*" allowed as a whole first label for wildcard
// records. "." is the root and stays as it is. The error says what is wrong.
tfplugin::Result<std::string, std::string> ToAscii(std::string_view name);

}  // namespace zarvo::internal::dns
