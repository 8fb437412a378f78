/*
 * Generates an in-memory test PKI with OpenSSL and returns it as PEM text. It makes two P-256 EC
 * keys: the first signs a self-signed root certificate, and the second goes into a localhost
 * server certificate that the root signs. MakeCertificate builds either kind, depending on whether
 * an issuer is passed. AddExtension attaches each v3 extension in the signer's context, and the
 * two Pem overloads serialize through a memory BIO. Each OpenSSL failure becomes an error string
 * carrying the oldest queued OpenSSL error, if there is one.
 */
#include "sandbox/test_certificate.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace tools::sandbox {

namespace {

// One deleter type covers all three OpenSSL object kinds by overload, so each unique_ptr calls the
// matching free routine.
struct Deleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter>;
using CertPtr = std::unique_ptr<X509, Deleter>;

// Takes only the oldest queued OpenSSL error and leaves any later ones on the thread's queue. With
// nothing queued, the result is just what, e.g. "root certificate".
std::string OpenSslError(const std::string& what) {
  unsigned long code = ERR_get_error();
  char buf[256] = {};
  if (code) ERR_error_string_n(code, buf, sizeof buf);
  return what + (code ? std::string(": ") + buf : "");
}

// The context names issuer and subject, which the "hash" subject key identifier needs.
// X509_add_ext stores its own copy at the end of the list, so the built extension is freed here
// either way.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// With a null issuer the certificate is self-signed: its issuer name is its own subject and key
// signs it. Otherwise the issuer's subject becomes the issuer name and issuer_key signs it.
// Returns null when any extension or the signature fails.
CertPtr MakeCertificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                        long serial, bool is_ca) {
  CertPtr cert(X509_new());
  if (!cert) return nullptr;
  // The value 2 encodes X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from one minute ago until one day ahead, so a slightly slow clock still accepts a
  // freshly made certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  bool ok = true;
  if (is_ca) {
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    ok = ok && AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    ok = ok && AddExtension(cert.get(), signer, NID_key_usage,
                            "critical,digitalSignature,keyEncipherment");
    ok = ok && AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    ok = ok && AddExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  }
  ok = ok && AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  // The ok chain short-circuits, so after the first failed extension none of the later ones are
  // attempted and signing is skipped.
  if (!ok || X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) <= 0) {
    return nullptr;
  }
  return cert;
}

// The bytes are copied out before the BIO is freed, because the memory-BIO data pointer dies with
// it.
std::string Pem(X509* cert) {
  std::unique_ptr<BIO, Deleter> bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

std::string Pem(EVP_PKEY* key) {
  std::unique_ptr<BIO, Deleter> bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

}  // namespace

// The root is built first because the server certificate needs it and its key to be signed.
// Serials 1 and 2 keep the two apart under the same issuer. The root's private key is freed on
// return, so nothing else can ever be signed by this root.
tfplugin::Result<TestCertificate, std::string> GenerateTestCertificate() {
  KeyPtr ca_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  KeyPtr server_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!ca_key || !server_key) return tfplugin::MakeUnexpected(OpenSslError("key generation"));
  CertPtr ca = MakeCertificate(ca_key.get(), "zarvo sandbox test root", nullptr, nullptr, 1, true);
  if (!ca) return tfplugin::MakeUnexpected(OpenSslError("root certificate"));
  CertPtr server = MakeCertificate(server_key.get(), "localhost", ca.get(), ca_key.get(), 2, false);
  if (!server) return tfplugin::MakeUnexpected(OpenSslError("server certificate"));
  return TestCertificate{Pem(ca.get()), Pem(server.get()), Pem(server_key.get())};
}

}  // namespace tools::sandbox
