/*
 * Runs a real server on a loopback port and checks it from the client's side, mostly with a raw
 * client that can send malformed, partial or back-to-back requests byte for byte. Each test calls
 * Start(), which listens and then serves on a second thread; TearDown() stops and joins it. Time
 * is a fake clock that stands still until Advance() moves it and has the deadlines checked, so
 * timeouts are exact and need no waiting.
 */
#include "platform/http_server/http_server.h"

#include <httplib.h>

#include <thread>

#include <gmock/gmock.h>

#include "testing/raw_http_client.h"
#include "testing/scratch.h"
#include "testing/test_certificates.h"

namespace dovetail::http_server {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

using RawClient = RawHttpClient;

// Answers "METHOD PATH BODY" with 200; refuses requests without an
// Authorization header (401) and declared bodies above 1,000 bytes (413)
// from their headers alone.
class GateExchange : public Exchange {
 public:
  std::optional<Response> Begin(const Request& request) override {
    // Credentials are checked before the length, so a request without them gets 401 however large
    // its body. A chunked body declares no length, counts as 0 here and passes; exactly 1,000
    // bytes pass too.
    if (request.Header("Authorization").empty()) return Response::Text(401, "who?");
    if (request.contentLength.value_or(0) > 1000) return Response::Text(413, "too large");
    request_ = request;
    return std::nullopt;
  }
  bool Body(std::string_view piece) override {
    body_.append(piece);
    return true;
  }
  Response End() override { return Response::Text(200, request_.method + " " + request_.path + " " + body_); }

 private:
  Request request_;
  std::string body_;
};

class HttpServerTest : public ::testing::Test {
 protected:
  // Overwrites the threads, clock, limits and check interval of `options`; what a test sets
  // elsewhere in it, such as the certificate files, is kept.
  void Start(ServerLimits limits = {}, ServerOptions options = {}) {
    options.threads = 2;
    options.clock = &clock_;
    options.limits = limits;
    // Deadlines act when the test says so.
    options.checkIntervalMicros = 3600 * kSecond;
    server_ = std::make_unique<Server>(options, [] { return std::make_unique<GateExchange>(); });
    std::string error;
    ASSERT_TRUE(server_->Listen(&error)) << error;
    // Run() blocks until Stop(), hence the thread. Listen() comes first so that the port is known
    // and clients can connect as soon as Start() returns.
    serving_ = std::thread([this] { server_->Run(); });
  }
  void TearDown() override {
    if (server_) server_->Stop();
    // No thread was started when Listen() failed; otherwise it must be joined, since destroying a
    // joinable std::thread ends the process.
    if (serving_.joinable()) serving_.join();
  }
  int Port() const { return server_->Port(); }
  int Ask(const char* from = "127.0.0.1", std::string* body = nullptr) {
    RawClient client(Port(), from);
    client.Send("GET /asked HTTP/1.1\r\nHost: h\r\nAuthorization: x\r\n\r\n");
    return client.ReadAnswer(body);
  }
  void Advance(std::int64_t micros) {
    // The clock moves first: the check closes what is overdue at the new time, and the server's
    // own next check is an hour of real time away.
    clock_.SleepForMicros(micros);
    server_->CheckDeadlines();
  }
  // Waits (without a timer) until `n` connections wait for a request, or
  // until `n` are open.
  void AwaitIdle(std::size_t n) {
    while (server_->Counters().idle < n) std::this_thread::yield();
  }
  void AwaitOpen(std::size_t n) {
    while (server_->Counters().open < n) std::this_thread::yield();
  }

  // The server is given a pointer to this clock, so it is declared first and destroyed last.
  FakeClock clock_;
  std::unique_ptr<Server> server_;
  std::thread serving_;
};

TEST_F(HttpServerTest, ReadsRequestsOnKeptConnectionsWithBodiesInAnyForm) {
  Start();
  RawClient client(Port());
  // Two requests at once, the second with a chunked body, then one that
  // waits for the server's go-ahead before its body.
  client.Send(
      "GET /a%20b?x=1 HTTP/1.1\r\nHost: h\r\nAuthorization: x\r\n\r\n"
      "POST /c HTTP/1.1\r\nHost: h\r\nAuthorization: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  std::string body;
  EXPECT_EQ(client.ReadAnswer(&body), 200);
  // The path comes decoded and without its query; the trailing space precedes an empty body.
  EXPECT_EQ(body, "GET /a b ");
  EXPECT_EQ(client.ReadAnswer(&body), 200);
  EXPECT_EQ(body, "POST /c abcde");
  client.Send("PUT /d HTTP/1.1\r\nHost: h\r\nAuthorization: x\r\nContent-Length: 4\r\n"
              "Expect: 100-continue\r\n\r\n");
  client.Send("wxyz");
  EXPECT_EQ(client.ReadAnswer(&body), 200);
  EXPECT_EQ(body, "PUT /d wxyz");
  client.Send("HEAD /e HTTP/1.1\r\nHost: h\r\nAuthorization: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(client.ReadAnswer(&body, true), 200);
  EXPECT_TRUE(client.Closed());
}

TEST_F(HttpServerTest, MalformedOrConflictingLengthsAreRefusedAndTheConnectionClosed) {
  Start(ServerLimits{.maxHeaderBytes = 2048});
  // 18446744073709551616 is 2^64, one more than a 64-bit length can hold, and the 4,096-byte
  // filler alone exceeds the 2,048-byte header limit set above.
  struct Case {
    std::string headers;
    int status;
  } cases[] = {
      {"Content-Length: 1x\r\n", 400},
      {"Content-Length: -5\r\n", 400},
      {"Content-Length: 18446744073709551616\r\n", 400},
      {"Content-Length: 5\r\nContent-Length: 6\r\n", 400},
      {"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", 400},
      {"X-Filler: " + std::string(4096, 'f') + "\r\n", 431},
  };
  for (const Case& c : cases) {
    RawClient client(Port());
    client.Send("POST /x HTTP/1.1\r\nHost: h\r\nAuthorization: x\r\n" + c.headers + "\r\nhello");
    EXPECT_EQ(client.ReadAnswer(), c.status) << c.headers;
    EXPECT_TRUE(client.Closed()) << c.headers;
  }
}

TEST_F(HttpServerTest, HugeDeclaredBodiesAreAnsweredFromTheHeadersAlone) {
  Start();
  // Neither body is ever sent: the answers come without it.
  for (auto [credentials, status] : {std::pair{"", 401}, std::pair{"Authorization: x\r\n", 413}}) {
    RawClient client(Port());
    client.Send(std::string("PUT /big HTTP/1.1\r\nHost: h\r\n") + credentials +
                "Content-Length: 1000000000000\r\n\r\n");
    EXPECT_EQ(client.ReadAnswer(), status);
    // Kept open, the connection would take late body bytes for the next request.
    EXPECT_TRUE(client.Closed());
  }
}

TEST_F(HttpServerTest, HeadersMustArriveInTimeHoweverSlowlyTheyTrickle) {
  Start(ServerLimits{.headerTimeoutMicros = 10 * kSecond});
  RawClient trickle(Port()), slowButInTime(Port()), silent(Port());
  AwaitOpen(3);  // their time counts from here
  slowButInTime.Send("GET /slow HTTP/1.1\r\n");
  std::string partial = "GET / HTTP/1.1\r\nHost: x\r\n";
  for (char c : partial.substr(0, 2)) {
    trickle.Send(std::string(1, c));
    Advance(4 * kSecond);  // one byte each 4 s: 8 s, still in time
  }
  // Meanwhile others are answered at once.
  EXPECT_EQ(Ask(), 200);
  slowButInTime.Send("Host: h\r\nAuthorization: x\r\n\r\n");
  EXPECT_EQ(slowButInTime.ReadAnswer(), 200);
  trickle.Send(std::string(1, partial[2]));
  Advance(2 * kSecond);  // 10 s since the opening
  // Its last byte came at 8 s, but a byte does not extend the deadline, which counts from the
  // opening and has passed at exactly 10 s.
  EXPECT_TRUE(trickle.Closed());
  EXPECT_TRUE(silent.Closed());
  EXPECT_EQ(server_->Counters().timedOut, 2u);
  EXPECT_EQ(Ask(), 200);
}

TEST_F(HttpServerTest, IdleKeptAliveConnectionsCloseAfterTheirTimeout) {
  Start(ServerLimits{.keepAliveTimeoutMicros = 30 * kSecond});
  RawClient kept(Port());
  kept.Send("GET /k HTTP/1.1\r\nHost: h\r\nAuthorization: x\r\n\r\n");
  ASSERT_EQ(kept.ReadAnswer(), 200);
  // The answer can reach the client before the server counts the connection as idle; moving the
  // clock earlier would blur when its wait began.
  AwaitIdle(1);
  Advance(30 * kSecond - 1);
  kept.Send("GET /k HTTP/1.1\r\nHost: h\r\nAuthorization: x\r\n\r\n");
  ASSERT_EQ(kept.ReadAnswer(), 200);
  AwaitIdle(1);
  // The second request began a new wait: nearly 60 s have passed since the first answer, but only
  // the last 30 s count.
  Advance(30 * kSecond);
  EXPECT_TRUE(kept.Closed());
}

TEST_F(HttpServerTest, AnIdleConnectionMakesRoomWhenOneAddressHasReachedItsLimit) {
  Start(ServerLimits{.maxConnectionsPerAddress = 2});
  // Neither has sent a request yet, which counts as idle, so the third connection from this
  // address, made by Ask(), closes the one opened first.
  RawClient oldest(Port(), "127.0.0.3"), newer(Port(), "127.0.0.3");
  std::string body;
  EXPECT_EQ(Ask("127.0.0.3", &body), 200);
  EXPECT_TRUE(oldest.Closed());
  // The other address is not touched.
  EXPECT_EQ(Ask("127.0.0.4"), 200);
  newer.Send("GET /n HTTP/1.1\r\nHost: h\r\nAuthorization: x\r\n\r\n");
  EXPECT_EQ(newer.ReadAnswer(), 200);
  EXPECT_EQ(server_->Counters().evicted, 1u);
}

TEST_F(HttpServerTest, AThousandIdleOrHalfOpenConnectionsDoNotHoldUpAnotherClient) {
  // Leaves room for all 1,000 from one address, so none is evicted or refused; the clock stands
  // still, so no half-sent header times out.
  Start(ServerLimits{.maxConnectionsPerAddress = 2000});
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 1000; ++i) {
    idle.push_back(std::make_unique<RawClient>(Port(), "127.0.0.2"));
    if (i % 2 == 0) idle.back()->Send("GET / HTTP/1.1\r\nHost: x\r\n");
  }
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Ask(), 200);
  EXPECT_GE(server_->Counters().open, 1000u);
}

TEST_F(HttpServerTest, ServesOverTlsWithTheGivenCertificate) {
  TestCertificates certificates;
  ScratchFolder scratch;
  std::string certificate = scratch.path() + "/server.pem", key = scratch.path() + "/key.pem",
              ca = scratch.path() + "/ca.pem";
  WriteTestFile(certificate, certificates.ServerCertificatePem());
  WriteTestFile(key, certificates.ServerKeyPem());
  WriteTestFile(ca, certificates.CaPem());
  ServerOptions options;
  options.certificateFile = certificate;
  options.keyFile = key;
  Start({}, options);
  EXPECT_TRUE(server_->Tls());
  httplib::SSLClient client("127.0.0.1", Port());
  client.set_ca_cert_path(ca.c_str());
  client.enable_server_certificate_verification(true);
  // Basic credentials add the Authorization header that GateExchange asks for.
  client.set_basic_auth("u", "p");
  httplib::Result result = client.Post("/t", "tls body", "text/plain");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "POST /t tls body");

  ServerOptions broken;
  // The two files are swapped, so neither holds what its option needs.
  broken.certificateFile = key;
  broken.keyFile = certificate;
  Server refusing(broken, [] { return std::make_unique<GateExchange>(); });
  std::string error;
  EXPECT_FALSE(refusing.Listen(&error));
  EXPECT_THAT(error, ::testing::HasSubstr("cannot use the certificate"));
}

}  // namespace
}  // namespace dovetail::http_server
