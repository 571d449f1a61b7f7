/*
 * Builds a throw-away certificate authority and a server certificate signed by it, all in memory,
 * whenever a TestCertificates is constructed. The constructor keeps both certificates and the
 * server key as PEM text and loads the server pair into a TLS context. The authority has to be
 * made first, because the server certificate takes its issuer name, key identifier and signature
 * from it. A failure reported through Check ends construction with std::runtime_error.
 */
#include "testing/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace dovetail {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: cannot ") + what);
}

KeyPtr NewKey() {
  KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  Check(key != nullptr, "make a key");
  return key;
}

void AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  Check(extension != nullptr && X509_add_ext(cert, extension, -1) == 1, "add an extension");
  // X509_add_ext stores a copy, so the original is still ours to free.
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `commonName`, signed by `issuer` with
// `issuerKey`, or self-signed when `issuer` is null.
CertPtr NewCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                       long serial) {
  CertPtr cert(X509_new(), X509_free);
  Check(cert != nullptr, "make a certificate");
  X509* x = cert.get();
  // Versions count from zero: 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Valid from an hour ago, so a slightly differing clock does no harm, until 7 days (604800
  // seconds) from now.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Tells the extension code whose keys to use; a self-signed certificate is its own issuer.
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
  // Hashes the public key, so X509_set_pubkey must have run before.
  AddExtension(x, &ctx, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    AddExtension(x, &ctx, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(x, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // Copied from the issuer's subject key identifier, which the authority got from the line above
    // when it was made.
    AddExtension(x, &ctx, NID_authority_key_identifier, "keyid:always");
    AddExtension(x, &ctx, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(x, &ctx, NID_key_usage, "critical,digitalSignature");
    AddExtension(x, &ctx, NID_ext_key_usage, "serverAuth");
    // Clients that connect by address look for an IP entry here; a DNS entry would not match
    // 127.0.0.1.
    AddExtension(x, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // Comes last because the signature covers all fields set above. X509_sign returns the
  // signature's length, hence the comparison with 0.
  Check(X509_sign(x, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0, "sign");
  return cert;
}

// The PEM text `write` puts into a memory BIO.
template <typename Write>
std::string Pem(Write write) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  Check(bio != nullptr && write(bio.get()) == 1, "write PEM");
  char* data = nullptr;
  long length = BIO_get_mem_data(bio.get(), &data);
  // Copies the text while the BIO, which owns the buffer, still exists.
  return std::string(data, static_cast<std::size_t>(length));
}

std::string PemOf(X509* cert) {
  return Pem([cert](BIO* bio) { return PEM_write_bio_X509(bio, cert); });
}

}  // namespace

TestCertificates::TestCertificates() {
  KeyPtr caKey = NewKey();
  // No issuer makes it self-signed. The serials 1 and 2 differ because both certificates carry the
  // same issuer name.
  CertPtr ca = NewCertificate(caKey.get(), "Dovetail test CA", nullptr, nullptr, 1);
  KeyPtr serverKey = NewKey();
  CertPtr server = NewCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), 2);
  caPem_ = PemOf(ca.get());
  serverPem_ = PemOf(server.get());
  serverKeyPem_ = Pem([&](BIO* bio) {
    // The null cipher writes the key unencrypted, so it can be loaded without a passphrase.
    return PEM_write_bio_PrivateKey(bio, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });

  context_.reset(SSL_CTX_new(TLS_server_method()));
  SSL_CTX* context = context_.get();
  Check(context != nullptr, "make a TLS context");
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // The context takes its own references, so the local key and certificate may go at the end of
  // the constructor. The last call confirms that the two belong together.
  Check(SSL_CTX_use_certificate(context, server.get()) == 1 &&
            SSL_CTX_use_PrivateKey(context, serverKey.get()) == 1 &&
            SSL_CTX_check_private_key(context) == 1,
        "load the server certificate");
}

}  // namespace dovetail
