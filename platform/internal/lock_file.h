// The locks on lock files that FileLock takes, for the lock backends
// (posix/, windows/). A handle is the backend's own, -1 for none.
#ifndef DOVETAIL_PLATFORM_INTERNAL_LOCK_FILE_H_
#define DOVETAIL_PLATFORM_INTERNAL_LOCK_FILE_H_

#include <cstdint>
#include <string>

namespace dovetail {

// Opens the lock file `path`, created when missing and never through a
// symbolic link. Returns -1 on failure.
std::intptr_t OpenLockFile(const std::string& path);

enum class LockAttempt { kLocked, kBusy, kFailed };
// Takes the exclusive lock on `handle` if no one holds it.
LockAttempt TryLockFile(std::intptr_t handle);
// Waits in the system's line for the exclusive lock. True iff it was taken.
bool WaitForLockFile(std::intptr_t handle);
// Lets the lock go (when held) and closes `handle`.
void CloseLockFile(std::intptr_t handle);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_INTERNAL_LOCK_FILE_H_
