// A port on 127.0.0.1 that nothing listens on, for tests of a server that
// cannot be reached.
#ifndef DOVETAIL_TESTING_REFUSING_PORT_H_
#define DOVETAIL_TESTING_REFUSING_PORT_H_

#include <string>

namespace dovetail {

// Holds a port bound but not listening, so that no one else takes it and every
// connection to it is refused for as long as the object lives.
class RefusingPort {
 public:
  // Throws std::runtime_error when no port can be bound.
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>".
  std::string Url() const;

 private:
  int fd_ = -1;
  int port_ = -1;
};

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_REFUSING_PORT_H_
