#include "sandbox/dnssec_digest.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cctype>
#include <cstdint>
#include <sstream>
#include <vector>

namespace tools::sandbox {

namespace {

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
  }
  if (compact.empty() || compact.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out(compact.size() / 4 * 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(compact.data()),
                          static_cast<int>(compact.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the bytes that padding stands for.
  size_t padding = 0;
  if (compact.back() == '=') ++padding;
  if (compact.size() > 1 && compact[compact.size() - 2] == '=') ++padding;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

// The owner name in canonical wire form (lower case labels, each with its length).
std::optional<std::vector<uint8_t>> OwnerWire(std::string_view owner) {
  if (owner.empty() || owner.back() != '.') return std::nullopt;
  std::vector<uint8_t> wire;
  if (owner == ".") {
    wire.push_back(0);
    return wire;
  }
  owner.remove_suffix(1);
  size_t start = 0;
  while (true) {
    size_t dot = owner.find('.', start);
    std::string_view label =
        owner.substr(start, dot == std::string_view::npos ? owner.npos : dot - start);
    if (label.empty() || label.size() > 63) return std::nullopt;
    wire.push_back(static_cast<uint8_t>(label.size()));
    for (char c : label)
      wire.push_back(static_cast<uint8_t>(std::tolower(static_cast<unsigned char>(c))));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  wire.push_back(0);
  if (wire.size() > 255) return std::nullopt;
  return wire;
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
  if (key.flags < 0 || key.flags > 0xFFFF || key.protocol < 0 || key.protocol > 0xFF ||
      key.algorithm < 0 || key.algorithm > 0xFF) {
    return std::nullopt;
  }
  return key;
}

std::optional<DsRecord> ComputeDs(const DnskeyRecord& key) {
  auto owner = OwnerWire(key.owner);
  auto public_key = DecodeBase64(key.public_key_base64);
  if (!owner || !public_key) return std::nullopt;

  std::vector<uint8_t> rdata = {
      static_cast<uint8_t>(key.flags >> 8), static_cast<uint8_t>(key.flags & 0xFF),
      static_cast<uint8_t>(key.protocol), static_cast<uint8_t>(key.algorithm)};
  rdata.insert(rdata.end(), public_key->begin(), public_key->end());

  uint32_t sum = 0;
  for (size_t i = 0; i < rdata.size(); ++i) sum += (i & 1) ? rdata[i] : uint32_t{rdata[i]} << 8;
  sum += (sum >> 16) & 0xFFFF;

  std::vector<uint8_t> input = *owner;
  input.insert(input.end(), rdata.begin(), rdata.end());
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(input.data(), input.size(), digest);

  DsRecord ds;
  ds.key_tag = static_cast<int>(sum & 0xFFFF);
  ds.algorithm = key.algorithm;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char b : digest) {
    ds.digest_hex += kHex[b >> 4];
    ds.digest_hex += kHex[b & 0xF];
  }
  return ds;
}

}  // namespace tools::sandbox
