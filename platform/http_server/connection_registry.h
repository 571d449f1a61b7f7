// The server's book of open connections: what each is doing and until when,
// how many come from each address, and which to close when a deadline passes
// or a new connection needs room.
#ifndef DOVETAIL_PLATFORM_HTTP_SERVER_CONNECTION_REGISTRY_H_
#define DOVETAIL_PLATFORM_HTTP_SERVER_CONNECTION_REGISTRY_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/http_server/http_server.h"

namespace dovetail::http_server {

enum class Phase : int {
  kWaiting,   // for the first byte of a request: idle, may make room for others
  kHeaders,   // a request's headers: may make room when no connection is idle
  kBody,      // a request's body
  kHandling,  // the handler runs: no deadline
  kWriting,   // an answer
  kClosing,   // dropping what the client still sends before closing
};

class RegisteredConnection : public std::enable_shared_from_this<RegisteredConnection> {
 public:
  explicit RegisteredConnection(std::string address) : address_(std::move(address)) {}
  virtual ~RegisteredConnection() = default;

  // Closes the socket; safe from any thread. Its pending operations end.
  virtual void CloseSocket() = 0;

  const std::string& address() const { return address_; }
  // `deadlineMicros` on the server's clock; 0 is none.
  void SetPhase(Phase phase, std::int64_t deadlineMicros);

  std::atomic<int> phase{static_cast<int>(Phase::kWaiting)};
  std::atomic<std::int64_t> deadline{0};
  // Orders the idle connections by how long they have waited.
  std::atomic<std::uint64_t> phaseSequence{0};

 private:
  std::string address_;
};

class ConnectionRegistry {
 public:
  void SetLimits(std::size_t maxConnections, std::size_t maxPerAddress);
  // Counts `connection` in; when a limit is reached, first closes the
  // longest-waiting idle connection (of the same address when that limit is
  // the one reached), else the one that has been sending its headers longest
  // (a client that sends them in time takes microseconds). False (nothing
  // counted) when there is neither.
  bool Admit(const std::shared_ptr<RegisteredConnection>& connection);
  // Counts `connection` out; nothing when it is not counted (any more).
  void Remove(RegisteredConnection* connection);
  // Counts out and closes every connection whose deadline is at or before `now`.
  void CloseExpired(std::int64_t now);
  ServerCounters Counters() const;

 private:
  // REQUIRES: mutex_ held.
  std::shared_ptr<RegisteredConnection> Longest(Phase phase, const std::string* address);
  void EraseLocked(RegisteredConnection* connection);

  mutable std::mutex mutex_;
  std::size_t maxConnections_ = 0, maxPerAddress_ = 0;
  std::unordered_map<RegisteredConnection*, std::weak_ptr<RegisteredConnection>> open_;
  std::unordered_map<std::string, std::size_t> perAddress_;
  std::uint64_t refused_ = 0, evicted_ = 0, timedOut_ = 0;
};

}  // namespace dovetail::http_server

#endif  // DOVETAIL_PLATFORM_HTTP_SERVER_CONNECTION_REGISTRY_H_
