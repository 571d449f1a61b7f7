// Files on Windows: UTF-16 paths at the system calls, "\" or "/" between
// names, drive letters; files opened with every sharing mode so that a
// file may be renamed over or removed while another reader has it open.
#include "platform/files.h"

#include <windows.h>
#include <aclapi.h>
#include <io.h>

#include <cctype>
#include <cerrno>
#include <vector>

#include "platform/internal/temporary_names.h"
#include "platform/windows/system_calls.h"
#include "platform/windows/unique_handle.h"

namespace dovetail {

namespace {

UniqueHandle OpenForReading(const std::string& path, DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN) {
  return UniqueHandle(CreateFileW(SystemPath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                  OPEN_EXISTING, flags, nullptr));
}

bool ReadToEnd(HANDLE file, std::string* data) {
  data->clear();
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buf, sizeof buf, &n, nullptr)) {
      ErrnoFromLastError();
      return false;
    }
    if (n == 0) return true;
    data->append(buf, n);
  }
}

bool WriteAll(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD n = 0;
    if (!WriteFile(file, data.data(), chunk, &n, nullptr)) {
      ErrnoFromLastError();
      return false;
    }
    data.remove_prefix(n);
  }
  return true;
}

// True iff the owner of the open `file` is the user this process runs as
// (or, with `orSystem`, the system account or the administrators).
bool OwnedByThisUser(HANDLE file, bool orSystem) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool own = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      own = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
    }
    CloseHandle(token);
  }
  if (!own && orSystem) {
    own = IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
  }
  LocalFree(descriptor);
  return own;
}

// The position of the last separator of `path`, or npos.
std::size_t LastSeparator(std::string_view path) { return path.find_last_of("/\\"); }

}  // namespace

bool ReadWholeFile(const std::string& path, std::string* data) {
  UniqueHandle file = OpenForReading(path);
  if (!file) {
    ErrnoFromLastError();
    return false;
  }
  return ReadToEnd(file.get(), data);
}

ProtectedRead ReadProtectedFile(const std::string& path, std::string* data, std::string* reason) {
  // The checks look at the opened file itself; a link is opened as itself.
  UniqueHandle file = OpenForReading(path, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
  if (!file) {
    if (ErrnoFromLastError() == ENOENT) return ProtectedRead::kMissing;
    *reason = "it cannot be opened";
    return ProtectedRead::kRefused;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const char* refusal = nullptr;
  if (!GetFileInformationByHandle(file.get(), &info)) {
    refusal = "it cannot be read";
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    refusal = "it is a symbolic link";
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    refusal = "it is not a regular file";
  } else if (!OwnedByThisUser(file.get(), true)) {
    refusal = "it is owned by another user";
  }
  if (refusal != nullptr) {
    *reason = refusal;
    return ProtectedRead::kRefused;
  }
  if (!ReadToEnd(file.get(), data)) {
    *reason = "it cannot be read";
    return ProtectedRead::kRefused;
  }
  return ProtectedRead::kRead;
}

bool AppendToOwnFile(const std::string& path, std::string_view data) {
  UniqueHandle file(CreateFileW(SystemPath(path).c_str(), FILE_APPEND_DATA | READ_CONTROL,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool own = GetFileInformationByHandle(file.get(), &info) &&
             (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
             info.nNumberOfLinks == 1 && OwnedByThisUser(file.get(), false);
  return own && WriteAll(file.get(), data);
}

bool WriteFileAtomically(const std::string& path, std::string_view data, unsigned mode) {
  std::wstring target = SystemPath(path);
  DWORD old = GetFileAttributesW(target.c_str());
  bool readOnly = old != INVALID_FILE_ATTRIBUTES ? (old & FILE_ATTRIBUTE_READONLY) != 0
                                                 : (mode & 0200) == 0;
  std::wstring temp;
  UniqueHandle file;
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    temp = SystemPath(RandomTemporaryName(path));
    file = UniqueHandle(CreateFileW(temp.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!file) {
    ErrnoFromLastError();
    return false;
  }
  bool ok = WriteAll(file.get(), data) && FlushFileBuffers(file.get());
  CloseHandle(file.Release());
  if (ok && readOnly) ok = SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_READONLY);
  // A read-only file cannot be replaced: its attribute goes for the rename
  // and comes back when the rename fails.
  bool cleared = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) != 0 && ok &&
                 SetFileAttributesW(target.c_str(), old & ~FILE_ATTRIBUTE_READONLY);
  ok = ok && MoveFileExW(temp.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) {
    int saved = ErrnoFromLastError();
    if (cleared) SetFileAttributesW(target.c_str(), old);
    DeleteEvenReadOnly(temp);
    errno = saved;
  }
  return ok;
}

namespace {

// Calls `remove(path)` for every temporary copy beside `path`.
template <class Remove>
void ForEachTemporary(const std::string& path, Remove remove) {
  std::size_t slash = LastSeparator(path);
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(SystemPath(folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = Utf8FromWide(found.cFileName);
    if (IsTemporaryOf(name, base)) remove(SystemPath(folder + "\\" + name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

void RemoveStaleTemporaries(const std::string& path) {
  ForEachTemporary(path, [](const std::wstring& temp) { DeleteEvenReadOnly(temp); });
}

void RemoveAbandonedTemporaries(const std::string& path) {
  ForEachTemporary(path, [](const std::wstring& temp) {
    UniqueHandle file(CreateFileW(temp.c_str(), GENERIC_READ | DELETE, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return;
    OVERLAPPED whole = {};
    if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                    MAXDWORD, &whole)) {
      return;  // its writer still holds it
    }
    // Removed through the handle that holds the lock: no writer can take
    // the copy between the check and the removal.
    FILE_DISPOSITION_INFO disposition = {TRUE};
    SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition);
  });
}

bool LockOwnTemporary(int fd) {
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  OVERLAPPED whole = {};
  if (file == INVALID_HANDLE_VALUE ||
      !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &whole)) {
    ErrnoFromLastError();
    return false;
  }
  return true;
}

std::optional<FileStamp> StampOf(const std::string& path) {
  UniqueHandle file(CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  FileStamp stamp;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  stamp.size = static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) |
                                         info.nFileSizeLow);
  long long seconds, nanos;
  UnixTimeFromFileTime(info.ftLastWriteTime, &seconds, &nanos);
  stamp.modifiedSeconds = seconds;
  stamp.modifiedNanoseconds = nanos;
  return stamp;
}

std::string ParentFolder(const std::string& path) {
  std::size_t slash = LastSeparator(path);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  // The root of a drive keeps its separator: "C:\".
  if (slash == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, slash);
}

bool FileExists(const std::string& path) {
  return GetFileAttributesW(SystemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateFolders(const std::string& path) {
  if (path.empty()) return false;
  if (IsDirectory(path)) return true;
  std::string parent = ParentFolder(path);
  if (parent != path && parent != "." && !CreateFolders(parent)) return false;
  return CreateDirectoryW(SystemPath(path).c_str(), nullptr) || IsDirectory(path);
}

std::string EnvironmentValue(const char* name) {
  std::wstring wideName = WideFromUtf8(name);
  DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  size = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  value.resize(size);
  return Utf8FromWide(value);
}

std::string TempFolder() {
  for (const char* name : {"TEMP", "TMP"}) {
    std::string value = EnvironmentValue(name);
    if (!value.empty()) return value;
  }
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  std::string folder = n > 0 && n <= MAX_PATH ? Utf8FromWide({buffer, n}) : "C:\\Windows\\Temp";
  if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return folder;
}

std::string ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return {};
  std::string text = Utf8FromWide({name, size});
  if (text.size() > 15) text.resize(15);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace dovetail
