// Folder listing on Windows: a reparse point (symbolic link, junction) is
// reported as a link and never followed.
#include "platform/folder_listing.h"

#include <windows.h>

#include <cerrno>

#include "platform/windows/system_calls.h"
#include "platform/windows/unique_handle.h"

namespace dovetail {

namespace {

// The order of the tests matters: a junction carries both the directory and the reparse attribute,
// and must come out as a link.
EntryKind KindOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::kSymbolicLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::kFolder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::kOther;
  return EntryKind::kFile;
}

// The status of what `path` names itself, through a handle opened on it.
std::optional<EntryStatus> StatusOf(const std::wstring& path) {
  // Backup semantics are needed to open a folder at all; the reparse flag makes the handle stand
  // for a link itself, not its target.
  UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  // Index and size each arrive as two 32-bit halves: high 1 and low 5 give 0x100000005.
  return EntryStatus{KindOf(info.dwFileAttributes), info.dwVolumeSerialNumber,
                     (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                     (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow};
}

}  // namespace

std::optional<EntryStatus> LinkStatus(const std::string& path) {
  if (path.empty()) return std::nullopt;
  return StatusOf(SystemPath(path));
}

bool ListFolderEntries(const std::string& path, std::vector<FolderEntry>* entries,
                       EntryStatus* folder) {
  std::wstring base = SystemPath(path);
  std::optional<EntryStatus> opened = StatusOf(base);
  if (!opened || opened->kind != EntryKind::kFolder) return false;
  *folder = *opened;
  // Adds a separator only where none ends the path, so that both the "*" pattern and `base + name`
  // are well formed.
  if (!base.empty() && base.back() != L'\\') base += L'\\';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((base + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  // Cleared only once the search has begun; the earlier failures leave the caller's entries as
  // they were.
  entries->clear();
  bool ok = true;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    // An entry that vanished since the listing began is left out.
    std::optional<EntryStatus> status = StatusOf(base + name);
    if (status) entries->push_back({Utf8FromWide(name), *status});
  } while (FindNextFileW(search, &found));
  // The loop ends on any failure, so only this code means a complete listing. It is read before
  // FindClose, which could change it.
  ok = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  return ok;
}

bool RemoveFile(const std::string& path) {
  if (DeleteEvenReadOnly(SystemPath(path))) return true;
  DWORD error = GetLastError();
  // A file that is already gone counts as removed.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace dovetail
