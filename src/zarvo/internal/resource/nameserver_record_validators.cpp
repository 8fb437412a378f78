#include "zarvo/internal/resource/nameserver_record_validators.h"

#include <utility>

namespace zarvo::internal::resource {

std::vector<std::string> validRecordTypes() {
  return {"A",      "AAAA", "AFSDB", "ALIAS", "CAA",  "CERT",       "CNAME", "HINFO",
          "KEY",    "LOC",  "MX",    "NAPTR", "NS",   "OPENPGPKEY", "PTR",   "RP",
          "SMIMEA", "SOA",  "SRV",   "SSHFP", "TLSA", "TXT",        "URI",   "URL"};
}

std::vector<std::string> validUrlRedirectTypes() { return {"HEADER301", "HEADER302", "FRAME"}; }

tfplugin::ValidateFunc validateRecordType(std::vector<std::string> record_types) {
  return tfplugin::ValidateStringInList(std::move(record_types), "Invalid type type");
}

tfplugin::ValidateFunc validateUrlRedirectType(std::vector<std::string> redirect_types) {
  return tfplugin::ValidateStringInList(std::move(redirect_types), "Invalid url_redirect_type");
}

}  // namespace zarvo::internal::resource
