/*
 * Converts text and paths between UTF-8 and the UTF-16 of the system calls, maps system errors to
 * errno, and deletes files despite a read-only attribute. The conversions measure first and then
 * fill a string of that size. Errors travel through the thread's last-error value, so the deletion
 * puts the relevant code back before it returns, and the errno mapping has to run before another
 * system call replaces it.
 */
#include "platform/windows/system_calls.h"

#include <windows.h>

#include <cerrno>

namespace dovetail {

std::wstring WideFromUtf8(std::string_view text) {
  // The conversion call rejects a length of zero, so empty text is answered here.
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n,
                      nullptr, nullptr);
  return utf8;
}

std::wstring SystemPath(std::string_view path) {
  std::wstring wide = WideFromUtf8(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

int ErrnoFromLastError() {
  int error;
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      error = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      error = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      error = EEXIST;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      error = ENOSPC;
      break;
    case ERROR_DIRECTORY:
      error = ENOTDIR;
      break;
    case ERROR_DIR_NOT_EMPTY:
      error = ENOTEMPTY;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      error = ENOMEM;
      break;
    default:
      // Codes without a closer match are reported as a general I/O error.
      error = EIO;
      break;
  }
  errno = error;
  return error;
}

bool DeleteEvenReadOnly(const std::wstring& path) {
  if (DeleteFileW(path.c_str())) return true;
  // Kept because reading the attributes may overwrite it.
  DWORD error = GetLastError();
  DWORD attributes = GetFileAttributesW(path.c_str());
  // The attribute was not the obstacle, so the first error stands.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    SetLastError(error);
    return false;
  }
  SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (DeleteFileW(path.c_str())) return true;
  // Saved again, since restoring the attributes may change the last error.
  error = GetLastError();
  SetFileAttributesW(path.c_str(), attributes);
  SetLastError(error);
  return false;
}

}  // namespace dovetail
