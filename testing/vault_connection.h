// The vault's own handling of accepted connections, under the HTTP library's
// request parsing and answer writing. Owning the socket lets the vault see each
// request head exactly as it arrived, speak plain HTTP and TLS on one port
// (told apart by the first byte), notice a client that left, and cut a
// connection without answering, also while a transfer is stalled.
#ifndef DOVETAIL_TESTING_VAULT_CONNECTION_H_
#define DOVETAIL_TESTING_VAULT_CONNECTION_H_

#include <openssl/ssl.h>

#include <httplib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dovetail {

// A request head as it arrived: request line parts and headers in order.
struct RawHead {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
};

class VaultConnection : public httplib::Stream {
 public:
  // Takes ownership of `fd`. `tls` (may be null) serves clients that open with TLS.
  VaultConnection(int fd, SSL_CTX* tls);
  ~VaultConnection() override;
  VaultConnection(const VaultConnection&) = delete;
  VaultConnection& operator=(const VaultConnection&) = delete;

  // Tells plain from TLS and completes a TLS handshake. Returns false when the
  // client left or the handshake failed.
  bool Open();
  // Waits for the next request head and keeps it in head(); the HTTP library then
  // reads a copy with raw spaces of the target escaped and a multipart content
  // type hidden, so that every body arrives as raw bytes. Returns false when the
  // client closed, the head is too long, or the connection was cut.
  bool ReadHead();
  const RawHead& head() const { return head_; }
  bool secure() const { return ssl_ != nullptr; }

  // Ends the connection at once: the client sees it close; every later read
  // and write here fails. Safe from any thread.
  void Cut();
  // Returns true iff the client closed its side or the connection was cut.
  bool PeerGone() const;

  // The connection whose request is being handled on this thread; null outside.
  static VaultConnection* Current();
  static void SetCurrent(VaultConnection* connection);

  // httplib::Stream
  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, std::size_t size) override;
  ssize_t write(const char* ptr, std::size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

 private:
  // Waits up to `timeoutMs` for input, then reads what is there into `ptr`.
  ssize_t Receive(char* ptr, std::size_t size, int timeoutMs);
  bool WaitFor(short events, int timeoutMs) const;

  int fd_;
  SSL_CTX* tls_;
  SSL* ssl_ = nullptr;
  std::atomic<bool> cut_{false};
  std::string buffer_;  // bytes read but not yet handed on, from bufferStart_
  std::size_t bufferStart_ = 0;
  RawHead head_;
};

// An HTTP server whose connections are VaultConnections.
class VaultHttpServer : public httplib::Server {
 public:
  // `tls` (may be null, not owned) serves clients that open with TLS.
  explicit VaultHttpServer(SSL_CTX* tls);
  // Cuts every open connection and every one accepted from now on; call
  // stop() afterwards to end the listener.
  void CutAll();

 private:
  bool process_and_close_socket(socket_t sock) override;

  SSL_CTX* tls_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::set<VaultConnection*> open_;
};

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_VAULT_CONNECTION_H_
