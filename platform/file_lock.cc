#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace dovetail {

namespace {

// How often a waiting process tries the lock again.
constexpr std::int64_t kRetryMicros = 10'000;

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
  std::int64_t deadline = clock->NowMicros() + waitMicros;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (clock->NowMicros() >= deadline) break;
    clock->SleepForMicros(kRetryMicros);
  }
  ::close(fd);
  return false;
}

void FileLock::Unlock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace dovetail
