/*
 * Carries an accepted socket from its first byte to its close, beneath the HTTP library's parsing.
 * The server wraps the socket in a connection on the worker's stack, lists it so that CutAll can
 * reach it, then repeats two steps: ReadHead records a head and puts a rewritten copy back into
 * the buffer, and process_request lets the library read that copy and answer. Head, body and the
 * start of a following request share that buffer, so ReadHead has to come first for each request.
 */
#include "testing/vault_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace dovetail {

namespace {

constexpr int kIoTimeoutMs = 10000;    // a client that sends or takes nothing for this long is gone
constexpr int kIdleTimeoutMs = 10000;  // how long a kept-alive connection waits for its next request
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kMaxRequestsPerConnection = 1000;
constexpr unsigned char kTlsHandshakeRecord = 0x16;

thread_local VaultConnection* current = nullptr;

std::string Trim(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return "";
  std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

// Parses a head ending in an empty line; the request line's target is
// everything between the first and the last space, spaces included.
bool ParseHead(std::string_view text, RawHead* head) {
  std::size_t lineEnd = text.find("\r\n");
  std::string_view requestLine = text.substr(0, lineEnd);
  std::size_t first = requestLine.find(' ');
  std::size_t last = requestLine.rfind(' ');
  // At least two spaces are needed. In "GET /a b HTTP/1.1" the first is at 3 and the last at 8,
  // which leaves the 4 characters "/a b" as the target.
  if (first == std::string_view::npos || last == first) return false;
  head->method = std::string(requestLine.substr(0, first));
  head->target = std::string(requestLine.substr(first + 1, last - first - 1));
  head->headers.clear();
  // ReadHead passes text that ends in an empty line, so each search for a line end below succeeds
  // and end is not npos.
  std::size_t pos = lineEnd + 2;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty()) break;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    head->headers.emplace_back(std::string(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return true;
}

// The head the HTTP library reads: it rejects a raw space in the target and
// would take a multipart body apart, so those two are rewritten.
std::string HeadForParser(const RawHead& head, std::string_view version) {
  std::string out = head.method + " ";
  for (char c : head.target) {
    if (c == ' ') {
      out += "%20";
    } else {
      out += c;
    }
  }
  out += " ";
  out += version;
  out += "\r\n";
  for (const auto& [name, value] : head.headers) {
    bool multipart = strcasecmp(name.c_str(), "Content-Type") == 0 &&
                     strncasecmp(value.c_str(), "multipart/", 10) == 0;
    out += name + ": " + (multipart ? std::string("application/octet-stream") : value) + "\r\n";
  }
  out += "\r\n";
  return out;
}

void AddressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // On failure, or for an address that is not IPv4, ip and port keep what the caller had in them.
  if (rc != 0 || address.ss_family != AF_INET) return;
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
  ip = text;
  port = ntohs(v4->sin_port);
}

}  // namespace

VaultConnection::VaultConnection(int fd, SSL_CTX* tls) : fd_(fd), tls_(tls) {
  // Bounds the blocking reads and writes inside the TLS library.
  timeval timeout{kIoTimeoutMs / 1000, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  // Answers go out in several small writes; without this each waits for the
  // client's delayed acknowledgement.
  int noDelay = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
}

VaultConnection::~VaultConnection() {
  if (ssl_ != nullptr) {
    // Closing the TLS session writes to the peer, which is pointless once Cut has shut the socket
    // down. SSL_free leaves a descriptor set by SSL_set_fd open, so the close below runs once for
    // it.
    if (!cut_) SSL_shutdown(ssl_);
    SSL_free(ssl_);
  }
  close(fd_);
}

VaultConnection* VaultConnection::Current() { return current; }
void VaultConnection::SetCurrent(VaultConnection* connection) { current = connection; }

bool VaultConnection::WaitFor(short events, int timeoutMs) const {
  if (cut_) return false;
  pollfd p{fd_, events, 0};
  int rc;
  do {
    rc = poll(&p, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  // Cut wakes the poll by shutting the socket down, hence the second look at the flag. A hang-up
  // or error reported without the wanted event counts as not ready.
  return rc > 0 && !cut_ && (p.revents & events) != 0;
}

bool VaultConnection::Open() {
  if (!WaitFor(POLLIN, kIoTimeoutMs)) return false;
  unsigned char first = 0;
  if (recv(fd_, &first, 1, MSG_PEEK) != 1) return false;
  if (first != kTlsHandshakeRecord || tls_ == nullptr) return true;
  ssl_ = SSL_new(tls_);
  if (ssl_ == nullptr) return false;
  SSL_set_fd(ssl_, fd_);
  return SSL_accept(ssl_) == 1;
}

ssize_t VaultConnection::Receive(char* ptr, std::size_t size, int timeoutMs) {
  if (cut_) return -1;
  // Bytes the TLS library has already decrypted do not show up in poll; waiting for the socket
  // first could time out with data at hand.
  bool pending = ssl_ != nullptr && SSL_pending(ssl_) > 0;
  if (!pending && !WaitFor(POLLIN, timeoutMs)) return -1;
  int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
  ssize_t n = ssl_ != nullptr ? SSL_read(ssl_, ptr, chunk) : recv(fd_, ptr, chunk, 0);
  return n > 0 ? n : -1;
}

bool VaultConnection::ReadHead() {
  if (bufferStart_ == buffer_.size()) {
    buffer_.clear();
    bufferStart_ = 0;
  }
  std::size_t end;
  while ((end = buffer_.find("\r\n\r\n", bufferStart_)) == std::string::npos) {
    if (buffer_.size() - bufferStart_ > kMaxHead) return false;
    char chunk[4096];
    // An empty buffer means that the client has not begun its next request, so the idle limit
    // applies; after the first bytes the transfer limit does.
    bool first = buffer_.size() == bufferStart_;
    ssize_t n = Receive(chunk, sizeof(chunk), first ? kIdleTimeoutMs : kIoTimeoutMs);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  end += 4;
  std::string_view text(buffer_.data() + bufferStart_, end - bufferStart_);
  if (!ParseHead(text, &head_)) return false;
  std::string_view requestLine = text.substr(0, text.find("\r\n"));
  std::string forParser = HeadForParser(head_, requestLine.substr(requestLine.rfind(' ') + 1));
  // Bytes behind the head may be the start of the body, so they stay queued after the rewritten
  // head. The views text and requestLine point into the old buffer and must not be used past this
  // line.
  buffer_ = forParser + buffer_.substr(end);
  bufferStart_ = 0;
  return true;
}

void VaultConnection::Cut() {
  cut_ = true;
  // Shutdown wakes a thread blocked on the socket but keeps the descriptor number taken; the
  // destructor closes it once the worker is done.
  shutdown(fd_, SHUT_RDWR);
}

bool VaultConnection::PeerGone() const {
  if (cut_) return true;
#ifdef POLLRDHUP
  // POLLRDHUP also reports a client that closed just its sending side, even while unread bytes
  // remain.
  short gone = POLLRDHUP | POLLHUP | POLLERR;
#else
  short gone = POLLHUP | POLLERR;
#endif
  pollfd p{fd_, gone, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & gone) != 0;
}

bool VaultConnection::is_readable() const {
  return bufferStart_ < buffer_.size() || (ssl_ != nullptr && SSL_pending(ssl_) > 0) ||
         WaitFor(POLLIN, kIoTimeoutMs);
}

bool VaultConnection::is_writable() const { return WaitFor(POLLOUT, kIoTimeoutMs); }

ssize_t VaultConnection::read(char* ptr, std::size_t size) {
  if (bufferStart_ < buffer_.size()) {
    std::size_t n = std::min(size, buffer_.size() - bufferStart_);
    std::copy_n(buffer_.data() + bufferStart_, n, ptr);
    bufferStart_ += n;
    return static_cast<ssize_t>(n);
  }
  // The parser reads its lines byte by byte: serve small reads from a buffer.
  if (size >= kReadChunk) return Receive(ptr, size, kIoTimeoutMs);
  // The buffer is used up at this point, so overwriting it loses nothing. After a successful
  // refill the nested read takes the branch above and goes no deeper.
  buffer_.resize(kReadChunk);
  ssize_t n = Receive(buffer_.data(), kReadChunk, kIoTimeoutMs);
  buffer_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  bufferStart_ = 0;
  return n > 0 ? read(ptr, size) : -1;
}

ssize_t VaultConnection::write(const char* ptr, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    if (!WaitFor(POLLOUT, kIoTimeoutMs)) return -1;
    int chunk = static_cast<int>(std::min<std::size_t>(size - done, 1 << 30));
    // A send may take part of the data, so the loop goes on from done. MSG_NOSIGNAL makes a closed
    // peer an error return instead of a SIGPIPE that would end the process.
    ssize_t n = ssl_ != nullptr ? SSL_write(ssl_, ptr + done, chunk)
                                : send(fd_, ptr + done, static_cast<std::size_t>(chunk), MSG_NOSIGNAL);
    if (n <= 0) return -1;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

void VaultConnection::get_remote_ip_and_port(std::string& ip, int& port) const {
  AddressOf(fd_, true, ip, port);
}

void VaultConnection::get_local_ip_and_port(std::string& ip, int& port) const {
  AddressOf(fd_, false, ip, port);
}

VaultHttpServer::VaultHttpServer(SSL_CTX* tls) : tls_(tls) {
  // Stalled transfers hold a worker each; leave room for the requests around them.
  new_task_queue = [] { return new httplib::ThreadPool(32); };
}

void VaultHttpServer::CutAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The flag and the set share one mutex: a connection is either listed and cut here, or finds the
  // flag set before it is listed.
  stopping_ = true;
  for (VaultConnection* connection : open_) connection->Cut();
}

bool VaultHttpServer::process_and_close_socket(socket_t sock) {
  VaultConnection connection(sock, tls_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return true;
    open_.insert(&connection);
  }
  if (connection.Open()) {
    for (int served = 0; served < kMaxRequestsPerConnection; ++served) {
      if (!connection.ReadHead()) break;
      bool closed = false;
      VaultConnection::SetCurrent(&connection);
      bool ok = process_request(connection, false, closed, [](httplib::Request&) {});
      VaultConnection::SetCurrent(nullptr);
      if (!ok || closed) break;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Removal comes before the connection is destroyed, so CutAll cannot reach a dead object. The
  // lock, declared later, is released ahead of the connection's destructor.
  open_.erase(&connection);
  return true;
}

}  // namespace dovetail
