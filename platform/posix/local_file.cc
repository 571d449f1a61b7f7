#include "platform/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/internal/positional_file.h"
#include "platform/internal/temporary_names.h"

namespace dovetail {

std::optional<LocalFileStatus> ReadLocalFileStatus(const std::string& path) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
  LocalFileStatus status;
  status.size = st.st_size;
  status.modifiedSeconds = st.st_mtim.tv_sec;
  status.modifiedNanoseconds = st.st_mtim.tv_nsec;
  status.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  status.symbolicLink = S_ISLNK(st.st_mode);
  return status;
}

bool SetLocalReadOnly(const std::string& path, bool readOnly) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
  return ::fchmodat(AT_FDCWD, path.c_str(), mode, 0) == 0;
}

bool TouchLocalFile(const std::string& path) {
  if (path.empty()) return false;
  timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  return ::utimensat(AT_FDCWD, path.c_str(), now, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

// Creates `temp` exclusively and locks it, with the mode a replacement of a
// file should have: `replacing` gives the old file's status, else a new file
// gets the process's umask. nullopt (errno set; EEXIST when it exists) when
// it cannot.
std::optional<LockedTemporary> CreateLockedFile(std::string temp, const struct stat* replacing) {
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return std::nullopt;
  if (!LockOwnTemporary(fd.get())) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return std::nullopt;
  }
  if (replacing != nullptr) ::fchmod(fd.get(), (replacing->st_mode & 07777) | S_IWUSR);
  return LockedTemporary{std::move(temp), std::move(fd)};
}

// Removes `temp` when its owner is gone (it can be locked) and it is still
// the file that was locked, and then the abandoned copies of its own (a
// writer given `temp` as its target makes one beside it); true when `temp`
// was removed.
bool RemoveIfAbandoned(const std::string& temp) {
  UniqueFd fd(::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd || !LockOwnTemporary(fd.get())) return false;
  struct stat locked, named;
  if (::fstat(fd.get(), &locked) != 0 || ::lstat(temp.c_str(), &named) != 0 ||
      locked.st_dev != named.st_dev || locked.st_ino != named.st_ino ||
      ::unlink(temp.c_str()) != 0) {
    return false;
  }
  RemoveAbandonedTemporaries(temp);
  return true;
}

// The names of ClaimTemporaryBeside: `path` + ".part00" to ".part15".
constexpr int kOwnTemporaryNames = 16;

std::string OwnTemporaryName(const std::string& path, int n) {
  std::string temp = path + ".part";
  temp += static_cast<char>('0' + n / 10);
  temp += static_cast<char>('0' + n % 10);
  return temp;
}

// Removes the abandoned names after `n`, up to the first that is free.
void RemoveAbandonedNamesAfter(const std::string& path, int n) {
  for (int next = n + 1; next < kOwnTemporaryNames; ++next) {
    std::string temp = OwnTemporaryName(path, next);
    struct stat st;
    if (::lstat(temp.c_str(), &st) != 0) return;
    RemoveIfAbandoned(temp);
  }
}

}  // namespace

std::optional<LockedTemporary> CreateTemporaryBeside(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return std::nullopt;
  }
  struct stat st;
  bool replacing = ::stat(path.c_str(), &st) == 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = RandomTemporaryName(path);
    std::optional<LockedTemporary> created = CreateLockedFile(temp, replacing ? &st : nullptr);
    if (created || errno != EEXIST) return created;
  }
  errno = EEXIST;
  return std::nullopt;
}

std::optional<LockedTemporary> ClaimTemporaryBeside(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return std::nullopt;
  }
  struct stat st;
  bool replacing = ::stat(path.c_str(), &st) == 0;
  for (int n = 0; n < kOwnTemporaryNames; ++n) {
    std::string temp = OwnTemporaryName(path, n);
    std::optional<LockedTemporary> created = CreateLockedFile(temp, replacing ? &st : nullptr);
    if (!created && errno == EEXIST && RemoveIfAbandoned(temp)) {
      created = CreateLockedFile(temp, replacing ? &st : nullptr);
    } else if (!created && errno == EEXIST) {
      continue;  // a live writer holds it
    }
    if (created) RemoveAbandonedNamesAfter(path, n);
    if (created || errno != EEXIST) return created;
  }
  // Every name is held by a live writer: a name of chance, and the folder is
  // searched for the abandoned copies that a name of chance may have left.
  RemoveAbandonedTemporaries(path);
  return CreateTemporaryBeside(path);
}

bool ReplaceLocalFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveLocalFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

PositionalFile::~PositionalFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

int PositionalFile::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  handle_ = fd;
  return 0;
}

std::int64_t PositionalFile::RegularSize() const {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

std::int64_t PositionalFile::ReadAt(unsigned char* data, std::size_t size,
                                    std::int64_t offset) const {
  for (;;) {
    ssize_t n = ::pread(static_cast<int>(handle_), data, size, offset);
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

}  // namespace dovetail
