// The server's half of the host's automatic mutual TLS: a self-signed certificate made
// fresh for each process, in memory, on the template the host's plugin library uses (the
// host trusts exactly the certificate announced in the handshake line and checks its
// host name "localhost" against the subject alternative names).
#pragma once

#include <string>

#include "tfplugin/result.h"

namespace tfplugin::serve {

struct ServerCertificate {
  std::string cert_pem;
  std::string key_pem;
  std::string cert_der;  // what the handshake line announces
};

// An ECDSA P-256 key and its certificate: CN and SAN "localhost", a CA (it is its own
// trust anchor), server and client authentication, valid from 30 s ago for 30 years.
Result<ServerCertificate, std::string> GenerateServerCertificate();

// Checks that the text holds a PEM certificate block; the error names the problem.
Result<void, std::string> CheckPemCertificate(const std::string& pem);

}  // namespace tfplugin::serve
