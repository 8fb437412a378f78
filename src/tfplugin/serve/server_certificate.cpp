// This file alone uses one of OpenSSL's deprecated EC interfaces (see
// WriteEcPrivateKeyPem), so it lifts the project-wide ban on them before any OpenSSL
// header is read.
#undef OPENSSL_NO_DEPRECATED
#include "tfplugin/serve/server_certificate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace tfplugin::serve {

namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

constexpr long kValiditySeconds = 262980L * 3600;  // about 30 years
constexpr long kBackdateSeconds = 30;              // tolerates a host clock a little behind

Unexpected<std::string> OpenSslError(const std::string& what) {
  std::string message = what;
  if (unsigned long code = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    message += ": ";
    message += buf;
  }
  ERR_clear_error();
  return MakeUnexpected(std::move(message));
}

std::string BioContents(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(n));
}

bool AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// Puts the EC public key into the certificate as id-ecPublicKey on the named curve P-256.
// X509_set_pubkey would do the same, but OpenSSL 3.0 implements it by encoding the key and
// decoding it again through its provider decoders, which costs more start-up time than
// generating the key.
bool SetEcPublicKey(X509* cert, EVP_PKEY* key) {
  size_t len = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0, &len) !=
      1) {
    return false;
  }
  auto* point = static_cast<unsigned char*>(OPENSSL_malloc(len));
  if (!point || EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, len,
                                                &len) != 1) {
    OPENSSL_free(point);
    return false;
  }
  X509_PUBKEY* pub = X509_get_X509_PUBKEY(cert);
  if (X509_PUBKEY_set0_param(pub, OBJ_nid2obj(NID_X9_62_id_ecPublicKey), V_ASN1_OBJECT,
                             OBJ_nid2obj(NID_X9_62_prime256v1), point,
                             static_cast<int>(len)) != 1) {
    OPENSSL_free(point);
    return false;
  }
  return true;  // the certificate owns point now
}

// The key as a PEM "EC PRIVATE KEY" (SEC 1), which gRPC reads as well as PKCS #8.
// PEM_write_bio_PrivateKey would first build an encoder context from every encoder the
// providers offer, a few million instructions on each start; the EC-specific writer
// encodes the key directly. It is deprecated in OpenSSL 3 but present in every 3.x.
bool WriteEcPrivateKeyPem(BIO* bio, EVP_PKEY* key) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(key);
  return ec && PEM_write_bio_ECPrivateKey(bio, ec, nullptr, nullptr, 0, nullptr, nullptr) == 1;
#pragma GCC diagnostic pop
}

bool SetRandomSerial(X509* cert) {
  unsigned char bytes[16];  // below 2^128, like the host's own certificates
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  BnPtr serial(BN_bin2bn(bytes, sizeof bytes, nullptr));
  return serial && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) != nullptr;
}

}  // namespace

Result<ServerCertificate, std::string> GenerateServerCertificate() {
  // P-256 rather than the P-521 of the host's own certificate: Go's TLS accepts either,
  // and P-256 has constant-time assembly in OpenSSL, so generating the key, signing the
  // certificate and signing every TLS handshake cost a small fraction of the time, which
  // every start of the provider pays.
  KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return OpenSslError("generating the server key");

  CertPtr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1 || !SetRandomSerial(cert.get()) ||
      !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kBackdateSeconds) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds)) {
    return OpenSslError("creating the server certificate");
  }
  X509_NAME* name = X509_get_subject_name(cert.get());
  auto text = [](const char* s) { return reinterpret_cast<const unsigned char*>(s); };
  if (!X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, text("HashiCorp"), -1, -1, 0) ||
      !X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, text("localhost"), -1, -1, 0) ||
      X509_set_issuer_name(cert.get(), name) != 1 || !SetEcPublicKey(cert.get(), key.get())) {
    return OpenSslError("creating the server certificate");
  }

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  if (!AddExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(cert.get(), &ctx, NID_key_usage,
                    "critical,digitalSignature,keyEncipherment,keyAgreement,keyCertSign") ||
      !AddExtension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth,clientAuth") ||
      !AddExtension(cert.get(), &ctx, NID_subject_alt_name, "DNS:localhost")) {
    return OpenSslError("adding the certificate extensions");
  }
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) {
    return OpenSslError("signing the server certificate");
  }

  ServerCertificate out;
  BioPtr cert_bio(BIO_new(BIO_s_mem()));
  BioPtr key_bio(BIO_new(BIO_s_mem()));
  if (!cert_bio || !key_bio || PEM_write_bio_X509(cert_bio.get(), cert.get()) != 1 ||
      !WriteEcPrivateKeyPem(key_bio.get(), key.get())) {
    return OpenSslError("encoding the server certificate");
  }
  out.cert_pem = BioContents(cert_bio.get());
  out.key_pem = BioContents(key_bio.get());

  int der_len = i2d_X509(cert.get(), nullptr);
  if (der_len <= 0) return OpenSslError("encoding the server certificate");
  out.cert_der.resize(static_cast<size_t>(der_len));
  auto* p = reinterpret_cast<unsigned char*>(out.cert_der.data());
  i2d_X509(cert.get(), &p);
  return out;
}

Result<void, std::string> CheckPemCertificate(const std::string& pem) {
  // Only the PEM framing and its base64 are checked: gRPC parses the certificate itself
  // moments later, and a second full parse would cost measurable start-up time.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  char* name = nullptr;
  unsigned char* der = nullptr;
  long len = 0;
  int ok =
      bio ? PEM_bytes_read_bio(&der, &len, &name, PEM_STRING_X509, bio.get(), nullptr, nullptr) : 0;
  OPENSSL_free(name);
  OPENSSL_free(der);
  if (ok != 1 || len <= 0) return OpenSslError("failed to parse client certificate");
  return {};
}

}  // namespace tfplugin::serve
