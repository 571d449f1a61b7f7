#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace dovetail {

namespace {

// What a blocked waiter thread and the caller that started it share.
struct Waiter {
  std::mutex mutex;
  std::condition_variable woken;
  bool done = false;       // the waiter's flock returned
  bool locked = false;     // ... and took the lock
  bool abandoned = false;  // the caller stopped waiting: the waiter owns the descriptor
};

// Blocks in flock on `fd` on a thread of its own, so that the caller's wait
// can end at its deadline while the kernel keeps the waiter's place in line.
void WaitInLine(std::shared_ptr<Waiter> waiter, int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  std::lock_guard<std::mutex> guard(waiter->mutex);
  waiter->done = true;
  waiter->locked = rc == 0;
  if (waiter->abandoned) {
    ::close(fd);  // closing lets the lock go at once
    return;
  }
  waiter->woken.notify_one();
}

}  // namespace

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) {
    Unlock();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

bool FileLock::Lock(const std::string& lockPath, std::int64_t waitMicros, Clock* clock) {
  Unlock();
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    fd_ = fd;
    return true;
  }
  if (errno != EWOULDBLOCK || waitMicros <= 0) {
    ::close(fd);
    return false;
  }
  auto waiter = std::make_shared<Waiter>();
  try {
    std::thread(WaitInLine, waiter, fd).detach();
  } catch (const std::system_error&) {
    ::close(fd);
    return false;
  }
  std::unique_lock<std::mutex> guard(waiter->mutex);
  clock->WaitFor(waiter->woken, guard, waitMicros, [&] { return waiter->done; });
  if (!waiter->done) {
    waiter->abandoned = true;
    return false;
  }
  if (!waiter->locked) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void FileLock::Unlock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace dovetail
