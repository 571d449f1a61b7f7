// An event-driven HTTP/1.1 server (plain or TLS) for servers of our own:
// a few threads serve any number of connections, and no client, however
// slow, idle or half-open, holds a thread. What a request may cost is bounded
// before its body is read:
//   - the headers must be in within `headerTimeout` of the request's first
//     byte (of the connection's opening for its first request, TLS handshake
//     included), else the connection is closed;
//   - the handler sees the headers before any body byte is read and may
//     answer at once (401, 413, ...): the answer goes out and, when a body was
//     declared, the connection is closed without reading it;
//   - a malformed or conflicting Content-Length, or headers above
//     `maxHeaderBytes`, are answered 400 and the connection closed;
//   - a body or an answer that makes no progress for `transferIdleTimeout`
//     ends the connection;
//   - a kept-alive connection waiting for its next request is closed after
//     `keepAliveTimeout`, and at once when a new connection needs its place
//     (the limits below are reached);
//   - at most `maxConnectionsPerAddress` connections from one address and
//     `maxConnections` in all (fewer when the process has fewer file
//     descriptors: it raises its own limit to the hard one and keeps some
//     for files): a new connection beyond them first closes the
//     longest-waiting idle one (of that address for the first limit), else it
//     is refused (closed at once).
// Deadlines are measured on the Clock of the options, checked every
// `checkInterval` of real time and whenever CheckDeadlines() is called, so a
// test moves a fake clock instead of waiting.
#ifndef DOVETAIL_PLATFORM_HTTP_SERVER_HTTP_SERVER_H_
#define DOVETAIL_PLATFORM_HTTP_SERVER_HTTP_SERVER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace dovetail::http_server {

struct HeaderField {
  std::string name, value;
};

struct Request {
  std::string method;  // as sent: "GET", "POST", ...
  std::string target;  // as sent: "/a%20b?x=1"
  // The target's path, percent escapes decoded ("+" stays "+").
  std::string path;
  // The query's parameters in order, decoded ("+" is a space).
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<HeaderField> headers;
  // The declared body length; nullopt without one (or for a chunked body).
  std::optional<std::uint64_t> contentLength;
  bool chunked = false;
  // The peer's address ("127.0.0.1", "::1") and whether it came over TLS.
  std::string remoteAddress;
  bool tls = false;

  // The value of the first header named `name` (any case); "" when absent.
  std::string_view Header(std::string_view name) const;
  // True iff a body follows the headers.
  bool HasBody() const { return chunked || contentLength.value_or(0) > 0; }
};

// Reads `wanted` bytes at `offset` of an answer's body into *piece (fewer at
// its end); false when it cannot, which ends the connection.
using BodySource =
    std::function<bool(std::uint64_t offset, std::size_t wanted, std::string* piece)>;

struct Response {
  int status = 200;
  std::vector<HeaderField> headers;  // Content-Length is set by the server
  std::string body;
  // When set, the body is `sourceSize` bytes read from here instead.
  BodySource source;
  std::uint64_t sourceSize = 0;
  // Closes the connection after this answer.
  bool close = false;

  // A text answer with its type.
  static Response Text(int status, std::string body,
                       std::string contentType = "text/plain; charset=utf-8");
};

// One request on its way through the server. The server calls, on one thread
// at a time: Begin once the headers are in; then, unless Begin answered, Body
// with each piece of the body in order and End once it is complete (or once
// Body returned false). Handlers may use the disk, never wait for a client.
class Exchange {
 public:
  virtual ~Exchange() = default;
  // An answer to send at once (the body, if any, is never read), or nullopt
  // to receive the body.
  virtual std::optional<Response> Begin(const Request& request) = 0;
  // Returns false to stop reading the body: End follows at once and the
  // connection is closed after its answer.
  virtual bool Body(std::string_view piece) = 0;
  virtual Response End() = 0;
};

// Makes the exchange of each request.
using ExchangeFactory = std::function<std::unique_ptr<Exchange>()>;

// An exchange for handlers that want the whole body as text: bodies above
// `maxBodyBytes` (declared or received) are answered 413 without calling
// `answer`.
ExchangeFactory BufferedExchanges(std::uint64_t maxBodyBytes,
                                  std::function<Response(const Request&, std::string body)> answer);

struct ServerLimits {
  std::int64_t headerTimeoutMicros = 10'000'000;
  std::int64_t transferIdleTimeoutMicros = 60'000'000;
  std::int64_t keepAliveTimeoutMicros = 30'000'000;
  std::size_t maxHeaderBytes = 16 * 1024;
  std::size_t maxConnections = 10'000;
  std::size_t maxConnectionsPerAddress = 1'000;
};

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0 picks a free one
  // TLS when both are given (PEM files: the certificate chain and its key).
  std::string certificateFile, keyFile;
  // Threads serving connections; 0 is one per processor.
  int threads = 0;
  ServerLimits limits;
  Clock* clock = Clock::Real();
  std::int64_t checkIntervalMicros = 250'000;
};

// What the server counts, for tests and benchmarks.
struct ServerCounters {
  std::size_t open = 0;        // connections open now
  std::size_t idle = 0;        // of them, waiting for a request
  std::uint64_t refused = 0;   // connections closed at once for the limits
  std::uint64_t evicted = 0;   // idle connections closed to make room
  std::uint64_t timedOut = 0;  // connections closed by a deadline
};

class Server {
 public:
  Server(ServerOptions options, ExchangeFactory exchanges);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on the address; returns false (with *error) when it cannot (also
  // for a certificate or key that cannot be used).
  bool Listen(std::string* error);
  // The port listened on. REQUIRES: Listen() succeeded.
  int Port() const;
  bool Tls() const;
  // Serves until Stop(); the calling thread is one of the serving threads.
  // REQUIRES: Listen() succeeded.
  void Run();
  // Ends Run(); safe from any thread, also before Run() started.
  void Stop();
  // Closes every connection whose deadline has passed on the clock.
  void CheckDeadlines();
  ServerCounters Counters() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dovetail::http_server

#endif  // DOVETAIL_PLATFORM_HTTP_SERVER_HTTP_SERVER_H_
