/*
 * Speaks HTTP over a blocking loopback socket, with in_ holding bytes received but not yet
 * consumed. ReadAnswer calls Receive until a header and its body are buffered, then removes just
 * those, so the start of a following answer stays for the next call. Closed discards the buffer,
 * so it belongs after the last ReadAnswer.
 */
#include "testing/raw_http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/ascii.h"

namespace dovetail {

RawHttpClient::RawHttpClient(int port, const char* from) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from, &local.sin_addr);
  // The port is chosen at connect, so that ports a closed connection still
  // holds towards another peer can be used again.
  int on = 1;
  setsockopt(fd_, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  connected_ = bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
               connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
  timeval limit{20, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

RawHttpClient::~RawHttpClient() { close(fd_); }

bool RawHttpClient::Send(std::string_view bytes) {
  return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

int RawHttpClient::ReadAnswer(std::string* body, bool head) {
  std::size_t end;
  while ((end = in_.find("\r\n\r\n")) == std::string::npos) {
    if (!Receive()) return -1;
  }
  std::string header = in_.substr(0, end + 4);
  in_.erase(0, end + 4);
  if (header.size() < 12) return -1;
  // In "HTTP/1.1 200 OK" the status starts at offset 9 and ends at 12.
  int status = std::stoi(header.substr(9, 3));
  if (status == 100) return ReadAnswer(body, head);
  std::size_t length = 0;
  std::size_t field = AsciiLower(header).find("\r\ncontent-length:");
  // After HEAD the length describes a body that is not sent, so it stays 0.
  if (field != std::string::npos && !head) length = std::stoul(header.substr(field + 17));
  while (in_.size() < length) {
    if (!Receive()) return -1;
  }
  if (body != nullptr) *body = in_.substr(0, length);
  in_.erase(0, length);
  return status;
}

bool RawHttpClient::Closed() {
  while (Receive()) in_.clear();
  return errno != EAGAIN && errno != EWOULDBLOCK;
}

bool RawHttpClient::Receive() {
  char buffer[4096];
  // An orderly end makes recv return 0 without setting errno; the zero stored here lets Closed
  // tell that from a timeout, which sets EAGAIN.
  errno = 0;
  ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  in_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

}  // namespace dovetail
