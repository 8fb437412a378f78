// The numbers a parent zone needs to trust a DNSKEY: its key tag (RFC 4034 appendix B)
// and the digest of its DS record (RFC 4034 section 5.1.4; SHA-256 from RFC 4509,
// SHA-384 from RFC 6605). One implementation serves the provider's functions and the
// sandbox registrar, so that both compute exactly what a real registry does. Pure
// functions, no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tfplugin/result.h"

namespace zarvo::internal::dns {

// The DNSKEY's RDATA as a zone file writes it.
struct Dnskey {
  uint16_t flags = 0;
  uint8_t protocol = 3;  // always 3 for DNSSEC (RFC 4034 section 2.1.2)
  uint8_t algorithm = 0;
  std::string public_key_base64;
};

// Which input an error is about, so that a caller can point at the right one.
enum class DnssecInput { Owner, PublicKey, DigestType };

struct DnssecError {
  DnssecInput input;
  std::string text;
};

// The digest types this unit computes: 1 (SHA-1), 2 (SHA-256) and 4 (SHA-384).
bool IsSupportedDigestType(int digest_type);

// Strict base64: the standard alphabet with "=" padding to a multiple of four, nothing
// after the padding, and no stray bits in the last group. ASCII white space anywhere is
// skipped, as keys are often written in groups across lines.
tfplugin::Result<std::vector<uint8_t>, std::string> DecodeBase64(std::string_view text);

// The key tag: a checksum of the RDATA, or for algorithm 1 (RSA/MD5) the most significant
// 16 of the least significant 24 bits of the modulus. Fails only on a public key that is
// not valid base64, or too short to hold a modulus for algorithm 1.
tfplugin::Result<uint16_t, DnssecError> KeyTag(const Dnskey& key);

// The DS digest, upper-case hex, over the owner name in canonical wire form (lower case,
// each label preceded by its length) followed by the RDATA. `owner` is an ASCII domain
// name with or without its final dot ("." is the root).
tfplugin::Result<std::string, DnssecError> DsDigest(std::string_view owner, const Dnskey& key,
                                                    int digest_type);

}  // namespace zarvo::internal::dns
