// The server's connections over Boost.Asio and Boost.Beast: one strand per
// connection, every socket operation asynchronous, deadlines kept in the
// connection registry and checked on the options' clock.
#include "platform/http_server/http_server.h"

#include <sys/resource.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/ascii.h"
#include "platform/http_server/connection_registry.h"
#include "platform/http_server/request.h"

namespace dovetail::http_server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

constexpr std::size_t kFirstReadBytes = 4096;
constexpr std::size_t kBodyPieceBytes = 64 * 1024;
constexpr std::size_t kAnswerPieceBytes = 256 * 1024;
// After an answer that closes the connection, what the client still sends is
// read and dropped for a little while, so that closing does not reset the
// connection before the client has read the answer.
constexpr std::int64_t kLingerMicros = 2'000'000;
constexpr std::size_t kLingerBytes = 1 << 20;

// True iff `ec` says the request could not be read as HTTP (as against the
// connection ending or being closed).
bool IsMalformedRequest(const ErrorCode& ec) {
  // Beast's HTTP errors share one category, so any of them identifies it; the three excluded ones
  // mean that the stream ended or the parser needs buffer space, not that the syntax is bad.
  return ec.category() == http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message &&
         ec != http::error::need_buffer;
}

}  // namespace

// Connections hold a reference to this, so it must outlive all of them; the member order of
// Server::Impl sees to that.
struct ServerShared {
  ServerOptions options;
  ExchangeFactory exchanges;
  ConnectionRegistry registry;
  std::int64_t Now() const { return options.clock->NowMicros(); }
};

namespace {

// One client connection, over a plain socket or a TLS stream. The handler of each pending
// operation holds a shared pointer to it; a handler that returns without starting another
// operation normally drops the last one, and destruction closes the socket and counts the
// connection out. A request goes from WaitForRequest through ReadHeader and OnHeaders, then
// ReadBody and OnBodyPiece while there is a body, to Finish and Write. AfterWrite goes back to
// waiting or lingers.
template <class Stream>
class Connection : public RegisteredConnection {
 public:
  Connection(ServerShared& server, Stream stream, std::string address, bool tls)
      : RegisteredConnection(std::move(address)),
        server_(server),
        stream_(std::move(stream)),
        tls_(tls),
        bodyBuffer_(kBodyPieceBytes) {}
  // Remove waits for the registry's lock, so no registry loop is still reading this object through
  // its raw pointer when the members go.
  ~Connection() override { server_.registry.Remove(this); }

  void Start() {
    // The first request's headers (and a TLS handshake) count from the opening.
    SetPhase(Phase::kWaiting, server_.Now() + server_.options.limits.headerTimeoutMicros);
    if constexpr (std::is_same_v<Stream, tcp::socket>) {
      WaitForRequest();
    } else {
      // During the handshake the phase is still kWaiting, so the connection may be closed to make
      // room like an idle one. A failed handshake ends it.
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = Self()](const ErrorCode& ec) {
                                if (!ec) self->WaitForRequest();
                              });
    }
  }

  void CloseSocket() override {
    // The registry calls this from the thread that admits a connection or checks deadlines, while
    // a socket may not be used by two threads at once. Posting to its strand puts the close in
    // line with the connection's handlers; pending operations then complete with an error and
    // their handlers return.
    asio::post(Socket().get_executor(), [self = Self()] {
      ErrorCode ignored;
      self->Socket().close(ignored);
    });
  }

 private:
  std::shared_ptr<Connection> Self() {
    return std::static_pointer_cast<Connection>(shared_from_this());
  }
  tcp::socket& Socket() {
    if constexpr (std::is_same_v<Stream, tcp::socket>) {
      return stream_;
    } else {
      return stream_.next_layer();
    }
  }
  const ServerLimits& Limits() const { return server_.options.limits; }

  // Waits for the first byte of the next request: an idle connection, which
  // may be closed to make room for others.
  void WaitForRequest() {
    if (!firstRequest_) {
      SetPhase(Phase::kWaiting, server_.Now() + Limits().keepAliveTimeoutMicros);
    } else {
      // The deadline set at the opening is carried over, not renewed: with a header timeout of 10
      // s and a handshake of 4 s, 6 s remain for all of the first request's headers.
      SetPhase(Phase::kWaiting, Deadline());
    }
    // Bytes of the next request that came along with the previous one are already here; waiting on
    // the socket for more could last until the deadline.
    if (buffer_.size() > 0) return ReadHeader();
    stream_.async_read_some(buffer_.prepare(kFirstReadBytes),
                            [self = Self()](const ErrorCode& ec, std::size_t n) {
                              if (ec) return;
                              self->buffer_.commit(n);
                              self->ReadHeader();
                            });
  }

  void ReadHeader() {
    SetPhase(Phase::kHeaders,
             firstRequest_ ? Deadline() : server_.Now() + Limits().headerTimeoutMicros);
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(Limits().maxHeaderBytes));
    // The parser leaves the body's size unbounded; it is the exchange that can stop a body, by
    // returning false from Body.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = Self()](const ErrorCode& ec, std::size_t) {
                              if (ec) return self->Refuse(ec);
                              self->OnHeaders();
                            });
  }

  // A request that cannot be read as HTTP is answered 400 (431 for headers
  // above the limit) and the connection closed; other errors end it.
  void Refuse(const ErrorCode& ec) {
    if (!IsMalformedRequest(ec)) return;
    Response answer = Response::Text(ec == http::error::header_limit ? 431 : 400,
                                     "the request cannot be read: " + ec.message() + "\n");
    answer.close = true;
    exchange_.reset();
    // The flag may still hold the previous request's value; left true, it would make Write drop
    // the text that explains the refusal.
    headRequest_ = false;
    Write(std::move(answer), 11);
  }

  void OnHeaders() {
    // A deadline of 0 keeps CloseExpired away while the exchange works, and Admit does not evict
    // in this phase either.
    SetPhase(Phase::kHandling, 0);
    const auto& message = parser_->get();
    request_ = Request();
    request_.method = std::string(message.method_string());
    request_.target = std::string(message.target());
    SplitTarget(request_.target, &request_.path, &request_.params);
    for (const auto& field : message) {
      request_.headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
    if (parser_->content_length()) request_.contentLength = *parser_->content_length();
    request_.chunked = parser_->chunked();
    request_.remoteAddress = address();
    request_.tls = tls_;
    headRequest_ = request_.method == "HEAD";
    std::optional<Response> answer;
    try {
      exchange_ = server_.exchanges();
      answer = exchange_->Begin(request_);
    } catch (const std::exception&) {
      answer = Failure();
    }
    if (answer) {
      // The body is never read: the connection cannot carry another request.
      if (request_.HasBody() && !parser_->is_done()) answer->close = true;
      return Write(std::move(*answer), message.version());
    }
    // A client that sends this header may hold its body back until the interim answer arrives, so
    // reading starts only once that is written.
    if (EqualsIgnoringAsciiCase(request_.Header("Expect"), "100-continue") && !parser_->is_done()) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      SetPhase(Phase::kWriting, server_.Now() + Limits().transferIdleTimeoutMicros);
      asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                        [self = Self()](const ErrorCode& ec, std::size_t) {
                          if (!ec) self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    if (parser_->is_done()) return Finish(true);
    SetPhase(Phase::kBody, server_.Now() + Limits().transferIdleTimeoutMicros);
    auto& body = parser_->get().body();
    // The parser fills memory lent to it: data and size offer the space, and after the read size
    // holds what is left of it. With 65,536 bytes offered and 60,000 left, OnBodyPiece finds that
    // 5,536 arrived.
    body.data = bodyBuffer_.data();
    body.size = bodyBuffer_.size();
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = Self()](ErrorCode ec, std::size_t) {
                            // This error only says that the offered space is full; OnBodyPiece
                            // hands the bytes on and ReadBody offers the space afresh.
                            if (ec == http::error::need_buffer) ec = {};
                            if (ec) return self->Refuse(ec);
                            self->OnBodyPiece();
                          });
  }

  void OnBodyPiece() {
    SetPhase(Phase::kHandling, 0);
    std::size_t got = bodyBuffer_.size() - parser_->get().body().size;
    bool more = true;
    try {
      // A read may bring no body bytes, for instance when it took in just chunk framing; the
      // exchange is not called with an empty piece.
      more = got == 0 || exchange_->Body(std::string_view(bodyBuffer_.data(), got));
    } catch (const std::exception&) {
      return Write(Failure(), parser_->get().version());
    }
    if (!more) return Finish(false);
    ReadBody();
  }

  // Asks the exchange for its answer, also when it stopped the body early. In that case the unread
  // rest would be taken for the next request, so the connection must close.
  void Finish(bool bodyComplete) {
    std::optional<Response> answer;
    try {
      answer = exchange_->End();
    } catch (const std::exception&) {
      answer = Failure();
    }
    if (!bodyComplete) answer->close = true;
    Write(std::move(*answer), parser_->get().version());
  }

  static Response Failure() {
    Response failure = Response::Text(500, "the server could not answer the request\n");
    failure.close = true;
    return failure;
  }

  void Write(Response answer, unsigned version) {
    // The connection is reused only if both the answer and the client's request allow it. An
    // answer that closes settles this first, whatever state the parser is in.
    keepAlive_ = !answer.close && parser_ && parser_->is_header_done() &&
                 parser_->get().keep_alive();
    SetPhase(Phase::kWriting, server_.Now() + Limits().transferIdleTimeoutMicros);
    std::uint64_t size = answer.source ? answer.sourceSize : answer.body.size();
    auto header = std::make_shared<http::response<http::empty_body>>(
        static_cast<http::status>(answer.status), version);
    // insert keeps fields that repeat a name, where set would replace the earlier ones.
    for (const HeaderField& field : answer.headers) header->insert(field.name, field.value);
    header->keep_alive(keepAlive_);
    header->content_length(size);
    // The content length is already set, so the answer to HEAD announces the length the body would
    // have and then sends none of it.
    if (headRequest_) {
      answer.body.clear();
      answer.source = nullptr;
      size = 0;
    }
    // Asio only refers to the bytes it writes, so the answer must live in the connection until the
    // writes are done, not in this call.
    answer_ = std::move(answer);
    answerSize_ = size;
    answerOffset_ = 0;
    // The header goes out first (held by `header` until written), then the
    // body in pieces, each with its own deadline.
    headerSerializer_.emplace(*header);
    http::async_write_header(stream_, *headerSerializer_,
                             [self = Self(), header](const ErrorCode& ec, std::size_t) {
                               self->headerSerializer_.reset();
                               if (ec) return;
                               self->WriteBodyPiece();
                             });
  }

  void WriteBodyPiece() {
    if (answerOffset_ >= answerSize_) return AfterWrite();
    SetPhase(Phase::kWriting, server_.Now() + Limits().transferIdleTimeoutMicros);
    std::string_view piece;
    if (answer_.source) {
      // If the source fills each piece, 600,000 bytes go out as 262,144, 262,144 and 75,712. A
      // shorter piece is fine, as the offset advances by what was written.
      std::size_t wanted = static_cast<std::size_t>(
          std::min<std::uint64_t>(kAnswerPieceBytes, answerSize_ - answerOffset_));
      piece_.clear();
      // The header has already announced a length, so no error answer is possible any more; ending
      // the connection short of it shows the client that the body is incomplete.
      if (!answer_.source(answerOffset_, wanted, &piece_) || piece_.empty()) return;
      piece = std::string_view(piece_).substr(0, wanted);
    } else {
      piece = std::string_view(answer_.body).substr(static_cast<std::size_t>(answerOffset_));
    }
    asio::async_write(stream_, asio::buffer(piece.data(), piece.size()),
                      [self = Self()](const ErrorCode& ec, std::size_t n) {
                        if (ec) return;
                        self->answerOffset_ += n;
                        self->WriteBodyPiece();
                      });
  }

  // Clears what belonged to one request. buffer_ is kept, since it may hold the start of the next
  // one; this works because answers given before the body was fully read have set close.
  void AfterWrite() {
    answer_ = Response();
    piece_.clear();
    exchange_.reset();
    if (!keepAlive_) return Linger();
    firstRequest_ = false;
    parser_.reset();
    WaitForRequest();
  }

  // Stops sending and drops what the client still sends until it closes, a
  // little time passes or enough was read; then the connection ends.
  void Linger() {
    ErrorCode ignored;
    Socket().shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    // Set once and not renewed by DropIncoming, so a client that keeps sending cannot stretch the
    // time.
    SetPhase(Phase::kClosing, server_.Now() + std::min(kLingerMicros, Limits().headerTimeoutMicros));
    DropIncoming();
  }
  void DropIncoming() {
    // Reads below TLS, since dropped bytes need no decrypting, into the body buffer, which is free
    // by now. Full reads of 65,536 bytes reach kLingerBytes at the 16th.
    Socket().async_read_some(asio::buffer(bodyBuffer_),
                             [self = Self()](const ErrorCode& ec, std::size_t n) {
                               self->lingered_ += n;
                               if (ec || self->lingered_ >= kLingerBytes) return;
                               self->DropIncoming();
                             });
  }

  std::int64_t Deadline() const { return deadline.load(std::memory_order_relaxed); }

  ServerShared& server_;
  Stream stream_;
  bool tls_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::buffer_body>> parser_;
  std::optional<http::response_serializer<http::empty_body>> headerSerializer_;
  std::vector<char> bodyBuffer_;
  std::unique_ptr<Exchange> exchange_;
  Request request_;
  bool headRequest_ = false;
  bool keepAlive_ = false;
  bool firstRequest_ = true;
  Response answer_;
  std::string piece_;
  std::uint64_t answerSize_ = 0, answerOffset_ = 0;
  std::size_t lingered_ = 0;
};

}  // namespace

class Server::Impl {
 public:
  Impl(ServerOptions options, ExchangeFactory exchanges)
      : shared_{std::move(options), std::move(exchanges), {}},
        io_(std::max(1, Threads())),
        acceptor_(io_),
        checkTimer_(io_) {
    shared_.registry.SetLimits(std::min(shared_.options.limits.maxConnections, DescriptorRoom()),
                               shared_.options.limits.maxConnectionsPerAddress);
  }

  // Connections this process has descriptors for (raising its own limit to
  // the hard one first), leaving some for files and the store. Counting
  // beyond it would leave idle connections holding every descriptor, with
  // new ones never accepted and so never making room.
  static std::size_t DescriptorRoom() {
    constexpr rlim_t kReserved = 128;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
    if (limit.rlim_cur < limit.rlim_max) {
      rlimit raised = limit;
      raised.rlim_cur = limit.rlim_max;
      if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<std::size_t>::max();
    // With 1,024 descriptors there is room for 896 connections; with 256 or fewer half are used,
    // so 200 give 100.
    return limit.rlim_cur > 2 * kReserved ? static_cast<std::size_t>(limit.rlim_cur - kReserved)
                                          : static_cast<std::size_t>(limit.rlim_cur / 2);
  }

  int Threads() const {
    int threads = shared_.options.threads;
    if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, threads);
  }

  bool Listen(std::string* error) {
    const ServerOptions& options = shared_.options;
    try {
      // Naming just one of the two files still turns TLS on, so loading the other fails and is
      // reported, rather than plain HTTP being served.
      if (!options.certificateFile.empty() || !options.keyFile.empty()) {
        tls_.emplace(asio::ssl::context::tls_server);
        tls_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                          asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                          asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
        tls_->use_certificate_chain_file(options.certificateFile);
        tls_->use_private_key_file(options.keyFile, asio::ssl::context::pem);
      }
    } catch (const boost::system::system_error&) {
      *error = "cannot use the certificate " + options.certificateFile + " with the key " +
               options.keyFile;
      return false;
    }
    ErrorCode ec;
    tcp::resolver resolver(io_);
    auto endpoints = resolver.resolve(options.host, std::to_string(options.port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (!ec && endpoints.empty()) ec = asio::error::host_not_found;
    if (!ec) {
      // Only the first address the host resolves to is listened on.
      tcp::endpoint endpoint = endpoints.begin()->endpoint();
      acceptor_.open(endpoint.protocol(), ec);
      // Lets a restarted server bind while connections of the previous one are still in TIME_WAIT.
      if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
      if (!ec) acceptor_.bind(endpoint, ec);
      if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
      *error = "cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " +
               ec.message();
      ErrorCode ignored;
      acceptor_.close(ignored);
      return false;
    }
    // Read back from the socket, since port 0 in the options lets the system choose one.
    port_ = acceptor_.local_endpoint().port();
    return true;
  }

  void Run() {
    // The accept and the timer are queued before any thread runs io_, since run returns at once
    // when there is no work. The calling thread serves too, so 4 threads means starting 3.
    Accept();
    ScheduleCheck();
    std::vector<std::thread> threads;
    for (int i = 1; i < Threads(); ++i) threads.emplace_back([this] { io_.run(); });
    io_.run();
    for (std::thread& thread : threads) thread.join();
  }

  // Handlers still pending are not run; they are destroyed with io_, and with them the connections
  // they hold.
  void Stop() { io_.stop(); }

  void CheckDeadlines() { shared_.registry.CloseExpired(shared_.Now()); }

  ServerCounters Counters() const { return shared_.registry.Counters(); }

  int port_ = -1;
  bool Tls() const { return tls_.has_value(); }

 private:
  void Accept() {
    // A strand per socket keeps one connection's handlers from running at the same time, while
    // other connections can use other threads.
    acceptor_.async_accept(asio::make_strand(io_), [this](const ErrorCode& ec, tcp::socket socket) {
      if (!ec) Admit(std::move(socket));
      if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
      if (ec == asio::error::no_descriptors) {
        // Out of descriptors: room comes when connections end; try again soon.
        retryTimer_.expires_after(std::chrono::milliseconds(10));
        retryTimer_.async_wait([this](const ErrorCode&) { Accept(); });
        return;
      }
      Accept();
    });
  }

  void Admit(tcp::socket socket) {
    ErrorCode ec;
    tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec) return;
    // Header and body are separate writes, and without this option the second could wait for the
    // client to acknowledge the first. A failure to set it is ignored.
    socket.set_option(tcp::no_delay(true), ec);
    std::string address = peer.address().to_string();
    if (tls_) {
      Start(std::make_shared<Connection<beast::ssl_stream<tcp::socket>>>(
          shared_, beast::ssl_stream<tcp::socket>(std::move(socket), *tls_), address, true));
    } else {
      Start(std::make_shared<Connection<tcp::socket>>(shared_, std::move(socket), address, false));
    }
  }

  template <class C>
  void Start(const std::shared_ptr<C>& connection) {
    // Until Start sets its phase, an admitted connection has sequence number 0 and would count as
    // the longest waiting. The next accept begins only after this returns, so no other Admit
    // compares it before then.
    if (shared_.registry.Admit(connection)) connection->Start();
    // Refused: the connection ends with its last reference, here.
  }

  void ScheduleCheck() {
    // A passed deadline is noticed at the next check, so a connection may outlast it by about one
    // interval.
    checkTimer_.expires_after(std::chrono::microseconds(shared_.options.checkIntervalMicros));
    checkTimer_.async_wait([this](const ErrorCode& ec) {
      if (ec) return;
      CheckDeadlines();
      ScheduleCheck();
    });
  }

  // Declared before io_ and so destroyed after it: handlers left in io_ may hold the last
  // references to connections, whose destructors call the registry.
  ServerShared shared_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  asio::steady_timer checkTimer_;
  asio::steady_timer retryTimer_{io_};
  std::optional<asio::ssl::context> tls_;
};

Server::Server(ServerOptions options, ExchangeFactory exchanges)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(exchanges))) {}
Server::~Server() = default;
bool Server::Listen(std::string* error) { return impl_->Listen(error); }
int Server::Port() const { return impl_->port_; }
bool Server::Tls() const { return impl_->Tls(); }
void Server::Run() { impl_->Run(); }
void Server::Stop() { impl_->Stop(); }
void Server::CheckDeadlines() { impl_->CheckDeadlines(); }
ServerCounters Server::Counters() const { return impl_->Counters(); }

}  // namespace dovetail::http_server
