/*
 * Keeps the open connections within a total and a per-address limit and closes those whose
 * deadline has passed. Connections publish their phase through atomics without taking the
 * registry's lock; Admit, CloseExpired and Counters read it while holding mutex_. Both closing
 * paths choose and count out under the lock, then call CloseSocket after releasing it. open_ and
 * perAddress_ change together, in Admit and EraseLocked.
 */
#include "platform/http_server/connection_registry.h"

#include <vector>

namespace dovetail::http_server {
namespace {

std::atomic<std::uint64_t> nextSequence{1};

}  // namespace

void RegisteredConnection::SetPhase(Phase newPhase, std::int64_t deadlineMicros) {
  deadline.store(deadlineMicros, std::memory_order_relaxed);
  phaseSequence.store(nextSequence.fetch_add(1, std::memory_order_relaxed),
                      std::memory_order_relaxed);
  // The phase is stored last, with release order, so a reader whose acquire load sees the new
  // phase also sees a sequence number at least as new.
  phase.store(static_cast<int>(newPhase), std::memory_order_release);
}

void ConnectionRegistry::SetLimits(std::size_t maxConnections, std::size_t maxPerAddress) {
  // Both limits start at 0, so Admit refuses every connection until they are set here.
  std::lock_guard lock(mutex_);
  maxConnections_ = maxConnections;
  maxPerAddress_ = maxPerAddress;
}

std::shared_ptr<RegisteredConnection> ConnectionRegistry::Longest(Phase phase,
                                                                 const std::string* address) {
  std::shared_ptr<RegisteredConnection> oldest;
  for (const auto& [raw, weak] : open_) {
    if (raw->phase.load(std::memory_order_acquire) != static_cast<int>(phase)) continue;
    if (address != nullptr && raw->address() != *address) continue;
    std::shared_ptr<RegisteredConnection> candidate = weak.lock();
    if (candidate && (!oldest || candidate->phaseSequence < oldest->phaseSequence)) {
      oldest = std::move(candidate);
    }
  }
  return oldest;
}

void ConnectionRegistry::EraseLocked(RegisteredConnection* connection) {
  // Eviction and expiry count a connection out before its destructor calls Remove; stopping here
  // keeps the address from being counted down twice.
  if (open_.erase(connection) == 0) return;
  auto count = perAddress_.find(connection->address());
  if (count != perAddress_.end() && --count->second == 0) perAddress_.erase(count);
}

bool ConnectionRegistry::Admit(const std::shared_ptr<RegisteredConnection>& connection) {
  // Declared outside the lock's scope: if this turns out to be the last reference, the destructor
  // calls Remove, which takes mutex_ again.
  std::shared_ptr<RegisteredConnection> victim;
  {
    std::lock_guard lock(mutex_);
    auto count = perAddress_.find(connection->address());
    bool addressFull = count != perAddress_.end() && count->second >= maxPerAddress_;
    if (addressFull || open_.size() >= maxConnections_) {
      // A full address can gain room only from its own connections, so it narrows the search even
      // when the whole server is full too.
      const std::string* address = addressFull ? &connection->address() : nullptr;
      victim = Longest(Phase::kWaiting, address);
      if (!victim) victim = Longest(Phase::kHeaders, address);
      if (!victim) {
        ++refused_;
        return false;
      }
      EraseLocked(victim.get());
      ++evicted_;
    }
    open_.emplace(connection.get(), connection);
    ++perAddress_[connection->address()];
  }
  if (victim) victim->CloseSocket();
  return true;
}

void ConnectionRegistry::Remove(RegisteredConnection* connection) {
  std::lock_guard lock(mutex_);
  EraseLocked(connection);
}

void ConnectionRegistry::CloseExpired(std::int64_t now) {
  std::vector<std::shared_ptr<RegisteredConnection>> expired;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [raw, weak] : open_) {
      std::int64_t deadline = raw->deadline.load(std::memory_order_relaxed);
      if (deadline == 0 || deadline > now) continue;
      if (std::shared_ptr<RegisteredConnection> connection = weak.lock()) {
        expired.push_back(std::move(connection));
      }
    }
    // Erasing waits for a second pass because it would invalidate the iterator of the loop above.
    for (const auto& connection : expired) EraseLocked(connection.get());
    timedOut_ += expired.size();
  }
  for (const auto& connection : expired) connection->CloseSocket();
}

ServerCounters ConnectionRegistry::Counters() const {
  std::lock_guard lock(mutex_);
  std::size_t idle = 0;
  for (const auto& entry : open_) {
    idle += entry.first->phase.load(std::memory_order_acquire) == static_cast<int>(Phase::kWaiting);
  }
  return ServerCounters{open_.size(), idle, refused_, evicted_, timedOut_};
}

}  // namespace dovetail::http_server
