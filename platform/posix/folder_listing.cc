/*
 * Lists a folder with the kind, identity and size of its entries, describing a symbolic link
 * itself instead of its target. ListFolderEntries opens the folder once and takes both its status
 * and its entries through that descriptor, so that renaming the path meanwhile cannot mix two
 * folders.
 */
#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dovetail {

namespace {

EntryStatus StatusFrom(const struct stat& st) {
  EntryKind kind = S_ISREG(st.st_mode)   ? EntryKind::kFile
                   : S_ISDIR(st.st_mode) ? EntryKind::kFolder
                   : S_ISLNK(st.st_mode) ? EntryKind::kSymbolicLink
                                         : EntryKind::kOther;
  return {kind, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace

std::optional<EntryStatus> LinkStatus(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return StatusFrom(st);
}

bool ListFolderEntries(const std::string& path, std::vector<FolderEntry>* entries,
                       EntryStatus* folder) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat opened;
  if (::fstat(fd, &opened) != 0) {
    ::close(fd);
    return false;
  }
  *folder = StatusFrom(opened);
  // On success the stream owns `fd` and closedir closes it, so fstatat may use it only until then.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  entries->clear();
  bool ok = true;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart, so it
    // must be zero beforehand.
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (d == nullptr) {
      ok = errno == 0;
      break;
    }
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    struct stat st;
    // An entry that vanished since the listing began is left out.
    if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries->push_back({d->d_name, StatusFrom(st)});
  }
  ::closedir(dir);
  return ok;
}

bool RemoveFile(const std::string& path) {
  // A file that is already gone counts as removed.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace dovetail
