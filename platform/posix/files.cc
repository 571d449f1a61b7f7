/*
 * Reads, appends to and replaces files, and looks up folders, environment values and the host
 * name. A replacement is written to a temporary copy beside the target and then renamed over it,
 * so that whoever opens the path gets either the old contents or the new. Copies left by
 * interrupted writers are found by name in the same folder and removed, either without regard to
 * locks or only where the lock can be taken.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/internal/temporary_names.h"

namespace dovetail {

namespace {

// Reads `fd` to its end into *data and closes it (errno kept on failure).
bool ReadToEndAndClose(int fd, std::string* data) {
  data->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      ::close(fd);
      errno = saved;
      return false;
    }
    if (n == 0) break;
    data->append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string* data) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  return ReadToEndAndClose(fd, data);
}

ProtectedRead ReadProtectedFile(const std::string& path, std::string* data, std::string* reason) {
  // The checks look at the opened file itself, so that it cannot be swapped
  // between the check and the read; a symbolic link is not followed.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return ProtectedRead::kMissing;
    *reason = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    return ProtectedRead::kRefused;
  }
  // A regular file of root or of the effective user passes if neither its group nor others may
  // write it: mode 0644 is read, 0664 is refused.
  struct stat st;
  const char* refusal = nullptr;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    refusal = "it is not a regular file";
  } else if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    refusal = "it is owned by another user";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refusal = "its group or other users may write it";
  }
  if (refusal != nullptr) {
    ::close(fd);
    *reason = refusal;
    return ProtectedRead::kRefused;
  }
  if (!ReadToEndAndClose(fd, data)) {
    *reason = std::strerror(errno);
    return ProtectedRead::kRefused;
  }
  return ProtectedRead::kRead;
}

bool AppendToOwnFile(const std::string& path, std::string_view data) {
  // O_NONBLOCK: a FIFO placed at the path must not hang the open.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                  0600);
  if (fd < 0) return false;
  struct stat st;
  // A second hard link would let the append change a file known under another name, so the link
  // count must be 1.
  bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
             st.st_uid == ::geteuid();
  // With O_APPEND a single write lands at the current end even when others append too. A short
  // write counts as failure, though its bytes stay in the file.
  bool written = own && ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  ::close(fd);
  return written;
}

bool WriteFileAtomically(const std::string& path, std::string_view data, unsigned mode) {
  struct stat st;
  // An existing file keeps its permission bits; `mode` counts only for a new one.
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  std::string temp = path + std::string(kTemporarySuffix);
  // mkstemp fills in the end of `temp` in place, so `temp` holds the real name from here on. The
  // file starts with mode 0600, hence the fchmod.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0;
  const char* p = data.data();
  std::size_t left = data.size();
  while (ok && left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the target name on an
  // empty or partial file.
  ok = ok && ::fsync(fd) == 0;
  // close stands first so that the descriptor is closed even when an earlier step failed.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
  }
  return ok;
}

namespace {

// Calls `remove(folder, name)` for every temporary copy beside `path`.
template <class Remove>
void ForEachTemporary(const std::string& path, Remove remove) {
  std::string folder = ParentFolder(path);
  std::string base = path.substr(path.find_last_of('/') + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  for (const dirent* entry = ::readdir(dir); entry != nullptr; entry = ::readdir(dir)) {
    if (IsTemporaryOf(entry->d_name, base)) remove(::dirfd(dir), entry->d_name);
  }
  ::closedir(dir);
}

}  // namespace

// Pays no heed to locks on the copies, so the caller must keep other writers of `path` out; the
// registry's file store calls it under its own lock.
void RemoveStaleTemporaries(const std::string& path) {
  ForEachTemporary(path, [](int folder, const char* name) { ::unlinkat(folder, name, 0); });
}

void RemoveAbandonedTemporaries(const std::string& path) {
  ForEachTemporary(path, [](int folder, const char* name) {
    int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    // The kernel drops a lock taken by LockOwnTemporary once its owner's descriptors are closed,
    // even by a crash. A lock that can be taken here therefore means that no such owner is left.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(folder, name, 0);
    ::close(fd);
  });
}

bool LockOwnTemporary(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Device and inode can reveal a file replaced by rename even when size and time are equal.
  return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

std::string ParentFolder(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolders(const std::string& path) {
  if (path.empty()) return false;
  if (IsDirectory(path)) return true;
  std::string parent = ParentFolder(path);
  // For "a/b/c" the calls go down to "a", whose parent "." ends them; the folders are then made
  // from the top.
  if (parent != path && parent != "." && !CreateFolders(parent)) return false;
  // Another process may create the folder between the check above and mkdir; its folder serves as
  // well.
  return ::mkdir(path.c_str(), 0777) == 0 || IsDirectory(path);
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string TempFolder() {
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
    std::string value = EnvironmentValue(name);
    if (!value.empty()) return value;
  }
  return "/tmp";
}

std::string ComputerName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  std::string name(host);
  // "db1.lan" ends up as "DB1"; without a dot, find gives npos and the whole name stays.
  name = name.substr(0, name.find('.'));
  if (name.size() > 15) name.resize(15);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace dovetail
