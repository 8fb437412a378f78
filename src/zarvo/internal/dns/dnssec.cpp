#include "zarvo/internal/dns/dnssec.h"

#include <openssl/evp.h>

#include "tfplugin/ascii.h"

namespace zarvo::internal::dns {

namespace {

using tfplugin::MakeUnexpected;

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string Printable(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u < 0x7f) return std::string("'") + c + "'";
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kHex[u >> 4] + kHex[u & 15];
}

const EVP_MD* DigestAlgorithm(int digest_type) {
  switch (digest_type) {
    case 1:
      return EVP_sha1();
    case 2:
      return EVP_sha256();
    case 4:
      return EVP_sha384();
    default:
      return nullptr;
  }
}

// The owner name in canonical wire form (RFC 4034 section 6.2): each label lower case
// and preceded by its length, then the empty root label.
tfplugin::Result<std::vector<uint8_t>, std::string> CanonicalWireName(std::string_view name) {
  if (name.empty()) return MakeUnexpected(std::string("the owner name is empty"));
  std::vector<uint8_t> wire;
  if (name.back() == '.') name.remove_suffix(1);
  size_t start = 0;
  while (!name.empty()) {
    size_t dot = name.find('.', start);
    std::string_view label = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty()) return MakeUnexpected(std::string("the owner name has an empty label"));
    if (label.size() > 63) {
      return MakeUnexpected("the label \"" + std::string(label) +
                            "\" of the owner name is longer than 63 characters");
    }
    wire.push_back(static_cast<uint8_t>(label.size()));
    for (char c : label) {
      auto u = static_cast<unsigned char>(c);
      if (u <= 0x20 || u >= 0x7f) {
        return MakeUnexpected("the owner name has the " + Printable(c) +
                              ", which is not a printable ASCII character; give an "
                              "internationalised name in its ASCII (xn--) form");
      }
      wire.push_back(static_cast<uint8_t>(tfplugin::AsciiLower(c)));
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  wire.push_back(0);
  if (wire.size() > 255) {
    return MakeUnexpected(std::string("the owner name is longer than 255 octets in wire form"));
  }
  return wire;
}

tfplugin::Result<std::vector<uint8_t>, DnssecError> Rdata(const Dnskey& key) {
  auto public_key = DecodeBase64(key.public_key_base64);
  if (!public_key) {
    return MakeUnexpected(DnssecError{DnssecInput::PublicKey,
                                      "the public key is not valid base64: " + public_key.error()});
  }
  std::vector<uint8_t> rdata = {static_cast<uint8_t>(key.flags >> 8),
                                static_cast<uint8_t>(key.flags & 0xFF), key.protocol,
                                key.algorithm};
  rdata.insert(rdata.end(), public_key->begin(), public_key->end());
  return rdata;
}

}  // namespace

bool IsSupportedDigestType(int digest_type) { return DigestAlgorithm(digest_type) != nullptr; }

tfplugin::Result<std::vector<uint8_t>, std::string> DecodeBase64(std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (!IsAsciiSpace(c)) compact += c;
  }
  if (compact.empty()) return MakeUnexpected(std::string("it is empty"));
  if (compact.size() % 4 != 0) {
    return MakeUnexpected("its length without white space, " + std::to_string(compact.size()) +
                          ", is not a multiple of 4");
  }
  size_t padding = 0;
  while (padding < compact.size() && compact[compact.size() - 1 - padding] == '=') ++padding;
  if (padding > 2) return MakeUnexpected(std::string("it ends in more than two '='"));
  std::vector<int> sextets;
  for (size_t i = 0; i < compact.size() - padding; ++i) {
    int s = Sextet(compact[i]);
    if (s < 0) {
      return MakeUnexpected(compact[i] == '='
                                ? std::string("'=' appears before the end")
                                : "the " + Printable(compact[i]) + " is not a base64 character");
    }
    sextets.push_back(s);
  }
  // Padding leaves bits of the last character unused; a canonical encoding has them zero,
  // so anything else is a damaged or hand-edited key.
  if ((padding == 2 && (sextets.back() & 0x0F) != 0) ||
      (padding == 1 && (sextets.back() & 0x03) != 0)) {
    return MakeUnexpected(
        std::string("its last character before the padding is not a possible one"));
  }
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int held = 0;
  for (int s : sextets) {
    bits = (bits << 6) | static_cast<uint32_t>(s);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<uint8_t>((bits >> held) & 0xFF));
    }
  }
  return out;
}

tfplugin::Result<uint16_t, DnssecError> KeyTag(const Dnskey& key) {
  auto rdata = Rdata(key);
  if (!rdata) return MakeUnexpected(rdata.error());
  if (key.algorithm == 1) {
    // The modulus ends the public key, so its least significant 24 bits are the last
    // three octets, and the tag is the first two of those.
    size_t key_size = rdata->size() - 4;
    if (key_size < 3) {
      return MakeUnexpected(DnssecError{
          DnssecInput::PublicKey, "an algorithm 1 (RSA/MD5) public key needs at least 3 octets"});
    }
    size_t n = rdata->size();
    return static_cast<uint16_t>(((*rdata)[n - 3] << 8) | (*rdata)[n - 2]);
  }
  uint32_t sum = 0;
  for (size_t i = 0; i < rdata->size(); ++i) {
    sum += (i & 1) ? (*rdata)[i] : uint32_t{(*rdata)[i]} << 8;
  }
  sum += (sum >> 16) & 0xFFFF;
  return static_cast<uint16_t>(sum & 0xFFFF);
}

tfplugin::Result<std::string, DnssecError> DsDigest(std::string_view owner, const Dnskey& key,
                                                    int digest_type) {
  const EVP_MD* md = DigestAlgorithm(digest_type);
  if (md == nullptr) {
    return MakeUnexpected(
        DnssecError{DnssecInput::DigestType,
                    "digest type " + std::to_string(digest_type) +
                        " is not supported; use 1 (SHA-1), 2 (SHA-256) or 4 (SHA-384)"});
  }
  auto wire = CanonicalWireName(owner);
  if (!wire) return MakeUnexpected(DnssecError{DnssecInput::Owner, wire.error()});
  auto rdata = Rdata(key);
  if (!rdata) return MakeUnexpected(rdata.error());

  std::vector<uint8_t> input = std::move(*wire);
  input.insert(input.end(), rdata->begin(), rdata->end());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(input.data(), input.size(), digest, &size, md, nullptr) != 1) {
    return MakeUnexpected(
        DnssecError{DnssecInput::DigestType,
                    "OpenSSL could not compute digest type " + std::to_string(digest_type)});
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace zarvo::internal::dns
