// A throw-away certificate authority and a server certificate it signed for
// 127.0.0.1 and localhost, made in memory for one test server.
#ifndef DOVETAIL_TESTING_TEST_CERTIFICATES_H_
#define DOVETAIL_TESTING_TEST_CERTIFICATES_H_

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace dovetail {

class TestCertificates {
 public:
  // Makes fresh keys and certificates. Throws std::runtime_error on failure.
  TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  // The CA certificate in PEM form, for clients to trust.
  const std::string& CaPem() const { return caPem_; }
  // The server certificate and its private key in PEM form, for servers that
  // load them from files.
  const std::string& ServerCertificatePem() const { return serverPem_; }
  const std::string& ServerKeyPem() const { return serverKeyPem_; }
  // A TLS server context presenting the server certificate; owned here.
  SSL_CTX* ServerContext() const { return context_.get(); }

 private:
  std::string caPem_;
  std::string serverPem_;
  std::string serverKeyPem_;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_{nullptr, SSL_CTX_free};
};

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_TEST_CERTIFICATES_H_
