// An owner for one system handle, for the Windows backends only.
#ifndef DOVETAIL_PLATFORM_WINDOWS_UNIQUE_HANDLE_H_
#define DOVETAIL_PLATFORM_WINDOWS_UNIQUE_HANDLE_H_

#include <windows.h>

#include <utility>

namespace dovetail {

// Owns one handle (or none, INVALID_HANDLE_VALUE); closes it on destruction.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& o) noexcept
      : handle_(std::exchange(o.handle_, INVALID_HANDLE_VALUE)) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) {
      if (*this) CloseHandle(handle_);
      handle_ = std::exchange(o.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  ~UniqueHandle() {
    if (*this) CloseHandle(handle_);
  }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // Gives the handle up to the caller.
  HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Every sharing mode: readers and writers elsewhere, and renaming or
// removing the file while it is open, as POSIX allows.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Seconds and nanoseconds since 1970-01-01 00:00 UTC of a file time.
inline void UnixTimeFromFileTime(const FILETIME& time, long long* seconds, long long* nanos) {
  ULARGE_INTEGER ticks;  // 100 ns since 1601-01-01
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  constexpr long long kTicksTo1970 = 116444736000000000LL;
  long long since1970 = static_cast<long long>(ticks.QuadPart) - kTicksTo1970;
  *seconds = since1970 / 10'000'000;
  *nanos = since1970 % 10'000'000 * 100;
  if (*nanos < 0) {
    *nanos += 1'000'000'000;
    *seconds -= 1;
  }
}

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_WINDOWS_UNIQUE_HANDLE_H_
