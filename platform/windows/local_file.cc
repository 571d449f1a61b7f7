// Local files on Windows: the read-only attribute stands for the write
// permission bits, a reparse point for a symbolic link.
#include "platform/local_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/internal/positional_file.h"
#include "platform/internal/temporary_names.h"
#include "platform/windows/system_calls.h"
#include "platform/windows/unique_handle.h"

namespace dovetail {

namespace {

// The attributes of `path` itself; INVALID_FILE_ATTRIBUTES when it cannot be read.
DWORD AttributesOf(const std::string& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(SystemPath(path).c_str());
}

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

}  // namespace

std::optional<LocalFileStatus> ReadLocalFileStatus(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() ||
      !GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &data)) {
    return std::nullopt;
  }
  LocalFileStatus status;
  status.size = static_cast<std::int64_t>((std::uint64_t{data.nFileSizeHigh} << 32) |
                                          data.nFileSizeLow);
  long long seconds, nanos;
  UnixTimeFromFileTime(data.ftLastWriteTime, &seconds, &nanos);
  status.modifiedSeconds = seconds;
  status.modifiedNanoseconds = nanos;
  status.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  status.symbolicLink = IsLink(data.dwFileAttributes);
  return status;
}

bool SetLocalReadOnly(const std::string& path, bool readOnly) {
  DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || IsLink(attributes)) return false;
  attributes = readOnly ? attributes | FILE_ATTRIBUTE_READONLY
                        : attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(SystemPath(path).c_str(), attributes);
}

bool TouchLocalFile(const std::string& path) {
  DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || IsLink(attributes)) return false;
  UniqueHandle file(CreateFileW(SystemPath(path).c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return false;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return SetFileTime(file.get(), nullptr, nullptr, &now);
}

std::optional<LockedTemporary> CreateTemporaryBeside(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return std::nullopt;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = RandomTemporaryName(path);
    // Every sharing mode, so that the copy can be renamed into place while
    // its lock is still held.
    UniqueHandle file(CreateFileW(SystemPath(temp).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && GetLastError() == ERROR_FILE_EXISTS) continue;
    if (!file) {
      ErrnoFromLastError();
      return std::nullopt;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_BINARY | _O_RDWR);
    if (fd < 0) {
      file = UniqueHandle();
      DeleteFileW(SystemPath(temp).c_str());
      errno = EMFILE;
      return std::nullopt;
    }
    file.Release();  // the descriptor owns it now
    UniqueFd owned(fd);
    if (!LockOwnTemporary(fd)) {
      int saved = errno;
      owned.Reset();
      DeleteFileW(SystemPath(temp).c_str());
      errno = saved;
      return std::nullopt;
    }
    return LockedTemporary{std::move(temp), std::move(owned)};
  }
  errno = EEXIST;
  return std::nullopt;
}

// The names of a file's own are not tried here yet: a temporary of chance,
// after removing the abandoned copies beside `path`, which is what the
// POSIX form falls back to when every name is held.
std::optional<LockedTemporary> ClaimTemporaryBeside(const std::string& path) {
  RemoveAbandonedTemporaries(path);
  return CreateTemporaryBeside(path);
}

bool ReplaceLocalFile(const std::string& from, const std::string& to) {
  std::wstring target = SystemPath(to);
  // A read-only file cannot be replaced: its attribute goes for the rename
  // and comes back when the rename fails. A link at `to` is replaced itself.
  DWORD old = GetFileAttributesW(target.c_str());
  bool cleared = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) != 0 &&
                 SetFileAttributesW(target.c_str(), old & ~FILE_ATTRIBUTE_READONLY);
  if (MoveFileExW(SystemPath(from).c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  int saved = ErrnoFromLastError();
  if (cleared) SetFileAttributesW(target.c_str(), old);
  errno = saved;
  return false;
}

bool RemoveLocalFile(const std::string& path) {
  if (DeleteEvenReadOnly(SystemPath(path))) return true;
  ErrnoFromLastError();
  return false;
}

PositionalFile::~PositionalFile() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

int PositionalFile::Open(const std::string& path) {
  HANDLE file = CreateFileW(SystemPath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ErrnoFromLastError();
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return 0;
}

std::int64_t PositionalFile::RegularSize() const {
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER size;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) return -1;
  return size.QuadPart;
}

std::int64_t PositionalFile::ReadAt(unsigned char* data, std::size_t size,
                                    std::int64_t offset) const {
  // A synchronous handle reads at the offset an OVERLAPPED names, so several
  // threads may read one handle at once.
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (ReadFile(reinterpret_cast<HANDLE>(handle_), data, want, &n, &at)) return n;
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  return -ErrnoFromLastError();
}

}  // namespace dovetail
