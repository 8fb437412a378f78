#include "sandbox/dnssec_digest.h"

#include <sstream>

#include "zarvo/internal/dns/dnssec.h"

namespace tools::sandbox {

namespace dns = zarvo::internal::dns;

namespace {

bool FieldsInRange(const DnskeyRecord& key) {
  return key.flags >= 0 && key.flags <= 0xFFFF && key.protocol >= 0 && key.protocol <= 0xFF &&
         key.algorithm >= 0 && key.algorithm <= 0xFF;
}

}  // namespace

std::string DsRecord::Text() const {
  return std::to_string(key_tag) + " " + std::to_string(algorithm) + " " +
         std::to_string(digest_type) + " " + digest_hex;
}

std::optional<DnskeyRecord> ParseDnskey(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string owner, klass, type;
  DnskeyRecord key;
  if (!(in >> owner >> klass >> type >> key.flags >> key.protocol >> key.algorithm)) {
    return std::nullopt;
  }
  if (klass != "IN" || type != "DNSKEY") return std::nullopt;
  key.owner = owner;
  std::string part;
  while (in >> part) key.public_key_base64 += part;
  if (key.public_key_base64.empty()) return std::nullopt;
  if (!FieldsInRange(key)) return std::nullopt;
  return key;
}

std::optional<DsRecord> ComputeDs(const DnskeyRecord& key) {
  // The registrar takes owners written absolute only.
  if (key.owner.empty() || key.owner.back() != '.') return std::nullopt;
  if (!FieldsInRange(key)) return std::nullopt;
  DsRecord ds;
  ds.algorithm = key.algorithm;
  const dns::Dnskey dnskey{static_cast<uint16_t>(key.flags), static_cast<uint8_t>(key.protocol),
                           static_cast<uint8_t>(key.algorithm), key.public_key_base64};
  auto tag = dns::KeyTag(dnskey);
  auto digest = dns::DsDigest(key.owner, dnskey, ds.digest_type);
  if (!tag || !digest) return std::nullopt;
  ds.key_tag = *tag;
  ds.digest_hex = std::move(*digest);
  return ds;
}

}  // namespace tools::sandbox
