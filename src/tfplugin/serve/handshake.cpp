/*
 * Checks the host's handshake environment and builds the handshake line. The cookie must match
 * exactly, version entries are tested as Go integers, and the server certificate is encoded as
 * unpadded standard base64.
 */
#include "tfplugin/serve/handshake.h"

#include <openssl/evp.h>

#include <cctype>
#include <charconv>
#include <cstdint>

namespace tfplugin::serve {

namespace {

bool IsGoInteger(std::string_view s) {
  // One leading sign is allowed, so "+" or "-" on its own is rejected as empty.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  // Go's Atoi also rejects values beyond its 64-bit int.
  uint64_t value = 0;
  // Too many digits for uint64 fail with an error code, and any magnitude above INT64_MAX is
  // rejected as well.
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && value <= static_cast<uint64_t>(INT64_MAX);
}

}  // namespace

bool MagicCookieMatches(const char* value) { return value && kMagicCookieValue == value; }

std::vector<std::string> InvalidProtocolVersions(std::string_view list) {
  std::vector<std::string> invalid;
  if (list.empty()) return invalid;
  while (true) {
    auto comma = list.find(',');
    // Empty entries, as in "5,,6" or after a trailing comma, count as invalid and are returned as
    // empty strings.
    std::string_view entry = list.substr(0, comma);
    if (!IsGoInteger(entry)) invalid.emplace_back(entry);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return invalid;
}

std::string RawStdBase64(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one for the terminator that
  // EVP_EncodeBlock writes. For 5 bytes that is 9 slots and 8 characters; stripping one "=" leaves
  // 7.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::string HandshakeLine(const HandshakeFields& fields) {
  std::string line = std::to_string(kCoreProtocolVersion) + "|" +
                     std::to_string(kProviderProtocolVersion) + "|" + fields.network + "|" +
                     fields.address + "|grpc|" + RawStdBase64(fields.server_cert_der);
  // This server has no broker multiplexing, and says so only to a host that asks.
  if (fields.multiplex_field) line += "|false";
  line += "\n";
  return line;
}

}  // namespace tfplugin::serve
