// The DS record that the sandbox computes for an added DNSKEY, as a registrar would: the
// key tag of RFC 4034 appendix B and a SHA-256 digest (digest type 2) over the owner name
// in canonical wire form followed by the key's RDATA, both by the provider's own DNS
// helpers (zarvo/internal/dns/dnssec.h), so that the sandbox and the provider's functions
// cannot disagree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tools::sandbox {

struct DnskeyRecord {
  std::string owner;  // with its trailing dot, as in "example.com."
  int flags = 0;
  int protocol = 0;
  int algorithm = 0;
  std::string public_key_base64;
};

struct DsRecord {
  int key_tag = 0;
  int algorithm = 0;
  int digest_type = 2;
  std::string digest_hex;  // upper case

  // "<key tag> <algorithm> <digest type> <digest>", four fields joined by single spaces.
  std::string Text() const;
};

// Reads "<owner> IN DNSKEY <flags> <protocol> <algorithm> <base64 key>"; nothing when the
// text has another form.
std::optional<DnskeyRecord> ParseDnskey(std::string_view text);

// Nothing when the owner is not a valid absolute name or the key is not valid base64.
std::optional<DsRecord> ComputeDs(const DnskeyRecord& key);

}  // namespace tools::sandbox
