// Lock files locked with LockFileEx over their whole range: waiters queue in
// the system's blocking LockFileEx.
#include "platform/internal/lock_file.h"

#include <windows.h>

#include "platform/windows/system_calls.h"

namespace dovetail {

namespace {

bool LockWhole(std::intptr_t handle, DWORD flags) {
  OVERLAPPED whole = {};
  return LockFileEx(reinterpret_cast<HANDLE>(handle), LOCKFILE_EXCLUSIVE_LOCK | flags, 0, MAXDWORD,
                    MAXDWORD, &whole);
}

}  // namespace

std::intptr_t OpenLockFile(const std::string& path) {
  std::wstring wide = SystemPath(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return -1;  // never through a link
  }
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  return file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(file);
}

LockAttempt TryLockFile(std::intptr_t handle) {
  if (LockWhole(handle, LOCKFILE_FAIL_IMMEDIATELY)) return LockAttempt::kLocked;
  return GetLastError() == ERROR_LOCK_VIOLATION ? LockAttempt::kBusy : LockAttempt::kFailed;
}

bool WaitForLockFile(std::intptr_t handle) { return LockWhole(handle, 0); }

void CloseLockFile(std::intptr_t handle) {
  // Closing the handle lets its lock go.
  CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace dovetail
