// Lock files locked with flock: waiters queue in the kernel's blocking flock.
#include "platform/internal/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace dovetail {

std::intptr_t OpenLockFile(const std::string& path) {
  // A flock lasts while a copy of its descriptor is open, so without O_CLOEXEC a program started
  // meanwhile could keep the lock after this process ends.
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
}

LockAttempt TryLockFile(std::intptr_t handle) {
  if (::flock(static_cast<int>(handle), LOCK_EX | LOCK_NB) == 0) return LockAttempt::kLocked;
  // Only a lock held through another open of the file is kBusy.
  return errno == EWOULDBLOCK ? LockAttempt::kBusy : LockAttempt::kFailed;
}

bool WaitForLockFile(std::intptr_t handle) {
  int rc;
  // A signal may interrupt the blocking wait; that is no failure, so the wait starts again.
  do {
    rc = ::flock(static_cast<int>(handle), LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

void CloseLockFile(std::intptr_t handle) {
  ::flock(static_cast<int>(handle), LOCK_UN);
  ::close(static_cast<int>(handle));
}

}  // namespace dovetail
