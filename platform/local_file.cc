#include "platform/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <ctime>
#include <random>
#include <vector>

#include "platform/files.h"

namespace dovetail {

namespace {

using Consumer = std::function<void(const unsigned char*, std::size_t)>;

// Small enough to stay in the processor's cache between the copy out of the
// page cache and the consumer's pass over it. (A mapped file would fault the
// whole process when another program truncates it meanwhile.)
constexpr std::size_t kReadBlockBytes = 256 * 1024;

// Reads [begin, end) of `fd` (to the end of the file when `toEnd`) in blocks.
int ReadRange(int fd, std::int64_t begin, std::int64_t end, bool toEnd, const Consumer& consume) {
  std::vector<unsigned char> block(kReadBlockBytes);
  for (std::int64_t at = begin; toEnd || at < end;) {
    std::size_t want = block.size();
    if (!toEnd) want = static_cast<std::size_t>(std::min<std::int64_t>(end - at, want));
    ssize_t n = ::pread(fd, block.data(), want, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    consume(block.data(), static_cast<std::size_t>(n));
    at += n;
  }
  return 0;
}

}  // namespace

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
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = path + ".";
    for (int i = 0; i < 6; ++i) temp += kLetters[random() % (sizeof kLetters - 1)];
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

int ReadFileInParts(const std::string& path, std::int64_t minimumPartBytes, int maximumParts,
                    const PartConsumer& consume) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  struct stat st;
  int parts = 1;
  std::int64_t size = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    size = st.st_size;
    std::int64_t fit = minimumPartBytes > 0 ? size / minimumPartBytes : 1;
    parts = static_cast<int>(std::clamp<std::int64_t>(fit, 1, std::max(maximumParts, 1)));
  }
  std::vector<int> errors(static_cast<std::size_t>(parts), 0);
  auto readPart = [&](int part) {
    std::int64_t begin = size / parts * part;
    std::int64_t end = part + 1 == parts ? size : size / parts * (part + 1);
    errors[static_cast<std::size_t>(part)] =
        ReadRange(fd, begin, end, part + 1 == parts,
                  [&](const unsigned char* data, std::size_t n) { consume(part, data, n); });
  };
  std::vector<std::thread> readers;
  try {
    for (int part = 1; part < parts; ++part) readers.emplace_back(readPart, part);
  } catch (const std::system_error&) {
    // Fewer threads than parts: the caller's thread reads the rest.
    for (int part = static_cast<int>(readers.size()) + 1; part < parts; ++part) readPart(part);
  }
  readPart(0);
  for (std::thread& reader : readers) reader.join();
  ::close(fd);
  for (int error : errors) {
    if (error != 0) return error;
  }
  return 0;
}

std::int64_t WallClockSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace dovetail
