// A cross-process lock: a lock on a lock file (flock on POSIX, LockFileEx on
// Windows), taken with a bounded wait. It stands in for the named mutex of
// the desktop platform. Waiters queue in the system's blocking lock call, so
// a busy lock is handed on as soon as it is released instead of to whoever
// polls at the right moment.
#ifndef DOVETAIL_PLATFORM_FILE_LOCK_H_
#define DOVETAIL_PLATFORM_FILE_LOCK_H_

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace dovetail {

class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  FileLock(FileLock&& o) noexcept : handle_(o.handle_) { o.handle_ = -1; }
  FileLock& operator=(FileLock&& o) noexcept;
  ~FileLock() { Unlock(); }

  // Takes the exclusive lock on `lockPath` (created when missing), waiting at
  // most `waitMicros` on `clock`. Returns true iff the lock is held. A wait
  // that times out leaves its blocked waiter behind, which lets the lock go
  // the moment it gets it.
  bool Lock(const std::string& lockPath, std::int64_t waitMicros, Clock* clock);
  void Unlock();
  bool held() const { return handle_ >= 0; }

 private:
  std::intptr_t handle_ = -1;  // the lock file, as the backend opened it
};

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_FILE_LOCK_H_
