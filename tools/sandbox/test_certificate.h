// A throw-away certificate authority and a server certificate it signed, for running the
// sandbox over HTTPS in tests: the server certificate names localhost and 127.0.0.1, and
// only a client that trusts the authority's root accepts it.
#pragma once

#include <string>

#include "tfplugin/result.h"

namespace tools::sandbox {

struct TestCertificate {
  std::string ca_pem;    // the root certificate
  std::string cert_pem;  // the server certificate
  std::string key_pem;   // the server's private key
};

tfplugin::Result<TestCertificate, std::string> GenerateTestCertificate();

}  // namespace tools::sandbox
