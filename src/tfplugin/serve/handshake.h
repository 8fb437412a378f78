// The start of the host's plugin handshake: the cookie that tells a plugin it was started
// by its host, the protocol versions the host offers, and the one line that tells the
// host where and how to connect.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tfplugin::serve {

inline constexpr std::string_view kMagicCookieKey = "TF_PLUGIN_MAGIC_COOKIE";
inline constexpr std::string_view kMagicCookieValue =
    "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2";

// Printed on standard error to a person who runs the executable by hand.
inline constexpr std::string_view kNotStartedByHostMessage =
    "This binary is a plugin. These are not meant to be executed directly.\n"
    "Please execute the program that consumes these plugins, which will\n"
    "load any plugins automatically\n";

// The core protocol of the plugin handshake and the provider protocol version served.
inline constexpr int kCoreProtocolVersion = 1;
inline constexpr int kProviderProtocolVersion = 5;

// True when the cookie variable holds exactly the host's value.
bool MagicCookieMatches(const char* value);

// The entries of a comma-separated version list that are not integers in Go's sense
// (optional sign, decimal digits, within 64 bits). An unset or empty list has none.
std::vector<std::string> InvalidProtocolVersions(std::string_view list);

struct HandshakeFields {
  std::string network = "unix";
  std::string address;
  std::string server_cert_der;   // empty without mutual TLS
  bool multiplex_field = false;  // the host asked whether the broker multiplexes
};

// "1|5|unix|<address>|grpc|<certificate>\n", the certificate as base64 without padding.
std::string HandshakeLine(const HandshakeFields& fields);

// Base64 with the standard alphabet and no "=" padding, which is what the host decodes.
std::string RawStdBase64(std::string_view bytes);

}  // namespace tfplugin::serve
