#include "platform/file_lock.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/internal/lock_file.h"

namespace dovetail {

namespace {

// What a blocked waiter thread and the caller that started it share.
struct Waiter {
  std::mutex mutex;
  std::condition_variable woken;
  bool done = false;       // the waiter's wait returned
  bool locked = false;     // ... and took the lock
  bool abandoned = false;  // the caller stopped waiting: the waiter owns the handle
};

// Blocks for the lock on `handle` on a thread of its own, so that the
// caller's wait can end at its deadline while the system keeps the waiter's
// place in line.
void WaitInLine(std::shared_ptr<Waiter> waiter, std::intptr_t handle) {
  bool locked = WaitForLockFile(handle);
  std::lock_guard<std::mutex> guard(waiter->mutex);
  waiter->done = true;
  waiter->locked = locked;
  if (waiter->abandoned) {
    CloseLockFile(handle);  // closing lets the lock go at once
    return;
  }
  waiter->woken.notify_one();
}

}  // namespace

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) {
    Unlock();
    handle_ = o.handle_;
    o.handle_ = -1;
  }
  return *this;
}

bool FileLock::Lock(const std::string& lockPath, std::int64_t waitMicros, Clock* clock) {
  Unlock();
  std::intptr_t handle = OpenLockFile(lockPath);
  if (handle < 0) return false;
  LockAttempt attempt = TryLockFile(handle);
  if (attempt == LockAttempt::kLocked) {
    handle_ = handle;
    return true;
  }
  if (attempt == LockAttempt::kFailed || waitMicros <= 0) {
    CloseLockFile(handle);
    return false;
  }
  auto waiter = std::make_shared<Waiter>();
  try {
    std::thread(WaitInLine, waiter, handle).detach();
  } catch (const std::system_error&) {
    CloseLockFile(handle);
    return false;
  }
  std::unique_lock<std::mutex> guard(waiter->mutex);
  clock->WaitFor(waiter->woken, guard, waitMicros, [&] { return waiter->done; });
  if (!waiter->done) {
    waiter->abandoned = true;
    return false;
  }
  if (!waiter->locked) {
    CloseLockFile(handle);
    return false;
  }
  handle_ = handle;
  return true;
}

void FileLock::Unlock() {
  if (handle_ >= 0) {
    CloseLockFile(handle_);
    handle_ = -1;
  }
}

}  // namespace dovetail
