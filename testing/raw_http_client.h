// A raw HTTP connection for tests of our servers under odd or hostile
// clients: it sends exactly the bytes it is given, from a loopback address of
// the test's choice, and reads answers back. A receive that takes more than
// 20 s fails: the servers under test are meant to answer at once, and the
// limit only keeps a faulty server from hanging the test.
#ifndef DOVETAIL_TESTING_RAW_HTTP_CLIENT_H_
#define DOVETAIL_TESTING_RAW_HTTP_CLIENT_H_

#include <string>
#include <string_view>

namespace dovetail {

class RawHttpClient {
 public:
  // Connects from `from` (any 127.x.y.z) to 127.0.0.1:`port`.
  explicit RawHttpClient(int port, const char* from = "127.0.0.1");
  ~RawHttpClient();
  RawHttpClient(const RawHttpClient&) = delete;
  RawHttpClient& operator=(const RawHttpClient&) = delete;

  // True iff the connection was made.
  bool connected() const { return connected_; }
  // Returns false when not all of `bytes` could be sent.
  bool Send(std::string_view bytes);
  // The status of the next answer (its body in *body; none after HEAD); -1
  // when the connection ended or the receive limit passed first.
  int ReadAnswer(std::string* body = nullptr, bool head = false);
  // True iff the server ends the connection (what it still sends is dropped).
  bool Closed();

 private:
  bool Receive();

  int fd_ = -1;
  bool connected_ = false;
  std::string in_;
};

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_RAW_HTTP_CLIENT_H_
