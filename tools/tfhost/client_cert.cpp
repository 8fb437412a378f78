/*
 * Creates a self-signed client certificate with its key, and reads facts out of a DER certificate.
 * GenerateClientCertificate makes a P-521 EC key and a certificate with a random 16-byte serial.
 * It adds extensions marking the certificate as a CA for server and client use, signs it with
 * SHA-512 and returns certificate and key as PEM. ReadCertificate accepts exactly one DER
 * certificate. It reports the PEM, DNS names, CA and key-usage flags, key type, whether it is
 * self-signed, and the notBefore offset. All OpenSSL objects are owned through unique_ptr aliases
 * built on one templated deleter.
 */
#include "tfhost/client_cert.h"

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

#include <ctime>
#include <memory>

namespace tfhost {

namespace {

using tfplugin::MakeUnexpected;

// The free routine is a template argument, so each alias carries its own OpenSSL release function
// at no runtime cost.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using NamesPtr = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES, GENERAL_NAMES_free>>;

// Reports the oldest queued error and then clears the queue, so a later call cannot pick up a
// stale error from this one.
std::string OpenSslError(const std::string& what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (!code) return what;
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return what + ": " + buf;
}

// Copies the bytes, because the pointer from BIO_get_mem_data is only valid while the BIO lives.
std::string BioContents(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(n));
}

// The ExtPtr frees the built extension whether or not adding it succeeds, since X509_add_ext keeps
// its own copy.
bool AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

}  // namespace

tfplugin::Result<ClientCertificate, std::string> GenerateClientCertificate() {
  KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-521"));
  CertPtr cert(X509_new());
  if (!key || !cert) return MakeUnexpected(OpenSslError("generating the client key"));
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_set_version(cert.get(), X509_VERSION_3);
  // A start 30 seconds in the past tolerates small clock differences with the peer.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -30);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 262980L * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("HashiCorp"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject in the extension context, which makes it
  // self-signed.
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  // Each step runs only if every earlier one succeeded. Any failure leaves ok false, and the
  // reason is taken from the OpenSSL error queue.
  bool ok = AddExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE") &&
            AddExtension(cert.get(), &ctx, NID_key_usage,
                         "critical,digitalSignature,keyEncipherment,keyAgreement,keyCertSign") &&
            AddExtension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth,clientAuth") &&
            AddExtension(cert.get(), &ctx, NID_subject_alt_name, "DNS:localhost") &&
            X509_sign(cert.get(), key.get(), EVP_sha512()) > 0;
  if (!ok) return MakeUnexpected(OpenSslError("making the client certificate"));

  BioPtr cert_bio(BIO_new(BIO_s_mem()));
  BioPtr key_bio(BIO_new(BIO_s_mem()));
  if (PEM_write_bio_X509(cert_bio.get(), cert.get()) != 1 ||
      PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
          1) {
    return MakeUnexpected(OpenSslError("encoding the client certificate"));
  }
  return ClientCertificate{BioContents(cert_bio.get()), BioContents(key_bio.get())};
}

tfplugin::Result<CertificateFacts, std::string> ReadCertificate(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  // d2i_X509 advances p past the bytes it consumed, which the next check relies on.
  CertPtr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) return MakeUnexpected(OpenSslError("not a DER certificate"));
  // Rejects input that holds a valid certificate followed by extra bytes.
  if (p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
    return MakeUnexpected(std::string("trailing bytes after the certificate"));
  }
  CertificateFacts facts;
  BioPtr pem(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(pem.get(), cert.get());
  facts.pem = BioContents(pem.get());

  NamesPtr names(static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr)));
  // Only dNSName entries are kept, and IP or other name kinds are skipped. A certificate without
  // the extension leaves dns_names empty.
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* gn = sk_GENERAL_NAME_value(names.get(), i);
    if (gn->type != GEN_DNS) continue;
    const ASN1_IA5STRING* dns = gn->d.dNSName;
    facts.dns_names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                                 static_cast<size_t>(ASN1_STRING_length(dns)));
  }
  facts.is_ca = X509_check_ca(cert.get()) > 0;
  uint32_t xku = X509_get_extended_key_usage(cert.get());
  facts.server_auth = (xku & XKU_SSL_SERVER) != 0;
  facts.client_auth = (xku & XKU_SSL_CLIENT) != 0;
  uint32_t ku = X509_get_key_usage(cert.get());
  facts.key_cert_sign = (ku & KU_KEY_CERT_SIGN) != 0;
  facts.digital_signature = (ku & KU_DIGITAL_SIGNATURE) != 0;

  EVP_PKEY* key = X509_get0_pubkey(cert.get());
  if (key && EVP_PKEY_is_a(key, "EC")) {
    char group[64] = {0};
    size_t len = 0;
    EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &len);
    // OpenSSL names the NIST curves by their SEC or X9.62 names; Go by their NIST names.
    int nid = OBJ_txt2nid(group);
    // A curve without a NIST name keeps OpenSSL's own group name, prefixed with "EC ".
    const char* nist = nid == NID_undef ? nullptr : EC_curve_nid2nist(nid);
    facts.key_type = "EC " + std::string(nist ? nist : group);
  } else if (key) {
    facts.key_type = EVP_PKEY_get0_type_name(key) ? EVP_PKEY_get0_type_name(key) : "?";
  }
  // Verifying with the certificate's own public key shows whether it signed itself. Errors from a
  // failed verification are cleared at the end.
  facts.self_signed = key && X509_verify(cert.get(), key) == 1;
  int days = 0;
  int secs = 0;
  // A null first time measures from now, so the offset is notBefore minus now. It is negative for
  // a past start, e.g. about -30 for a freshly generated client certificate. If the difference
  // cannot be computed, the field keeps its default.
  if (ASN1_TIME_diff(&days, &secs, nullptr, X509_get0_notBefore(cert.get()))) {
    facts.not_before_offset_s = static_cast<long>(days) * 86400 + secs;
  }
  // Drops errors left by the lookups above so a later OpenSslError does not report them.
  ERR_clear_error();
  return facts;
}

}  // namespace tfhost
