// The certificates of the test host's mutual TLS: the client certificate it hands the
// provider in PLUGIN_CLIENT_CERT (made like the host's own: ECDSA P-521, CN and SAN
// "localhost", a CA for client and server authentication), and a reading of the server
// certificate announced in the handshake line, for the checks the host's TLS makes.
#pragma once

#include <string>
#include <vector>

#include "tfplugin/result.h"

namespace tfhost {

struct ClientCertificate {
  std::string cert_pem;
  std::string key_pem;
};

tfplugin::Result<ClientCertificate, std::string> GenerateClientCertificate();

// What a DER certificate says about itself.
struct CertificateFacts {
  std::string pem;
  std::vector<std::string> dns_names;  // subject alternative names of type DNS
  bool is_ca = false;
  bool server_auth = false;  // extended key usage
  bool client_auth = false;
  bool key_cert_sign = false;
  bool digital_signature = false;
  std::string key_type;          // "EC P-521", "EC P-256", "RSA", ...
  bool self_signed = false;      // verifies with its own key
  long not_before_offset_s = 0;  // notBefore minus now, in seconds
};

// Parses a DER certificate; the error tells what is wrong with it.
tfplugin::Result<CertificateFacts, std::string> ReadCertificate(const std::string& der);

}  // namespace tfhost
