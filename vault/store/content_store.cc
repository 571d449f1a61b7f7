#include "vault/store/content_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <libdeflate.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "platform/files.h"
#include "vault/store/hex.h"

namespace dovetail::vault {
namespace {

namespace fs = std::filesystem;

bool WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

void SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

class FileContentWriter : public ContentWriter {
 public:
  FileContentWriter(std::string contents, std::string tmp)
      : contents_(std::move(contents)), path_(std::move(tmp) + "/upload-XXXXXX") {
    fd_ = mkstemp(path_.data());
    digest_ = EVP_MD_CTX_new();
    if (fd_ < 0 || digest_ == nullptr || EVP_DigestInit_ex(digest_, EVP_sha256(), nullptr) != 1) {
      Abandon();
    }
  }
  ~FileContentWriter() override {
    Abandon();
    EVP_MD_CTX_free(digest_);
  }

  bool Write(const char* data, std::size_t length) override {
    if (fd_ < 0) return false;
    // The network hands over small pieces; they go to disk in large ones.
    buffer_.append(data, length);
    size_ += length;
    return buffer_.size() < kBufferBytes || Flush();
  }

  std::optional<ContentInfo> Seal() override {
    if (fd_ < 0 || !Flush()) return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(digest_, digest, &digestLength) != 1 || fsync(fd_) != 0) {
      Abandon();
      return std::nullopt;
    }
    close(fd_);
    fd_ = -1;
    address_ = HexOf(digest, digestLength);
    return ContentInfo{address_, size_, crc_};
  }

  bool Place() override {
    if (address_.empty() || path_.empty()) return false;
    std::string folder = contents_ + "/" + address_.substr(0, 2);
    std::string target = folder + "/" + address_;
    if (!CreateFolders(folder)) return false;
    // A link, not a rename: the temporary stays until the writer is gone,
    // so that a transaction run again after a conflict can place it again
    // should another server have removed the content in between.
    if (link(path_.c_str(), target.c_str()) == 0) {
      // Its folder is synced by MakeDurable, once for a group.
    } else if (errno == EEXIST) {
      // The same bytes are stored already.
    } else if (errno == EPERM || errno == EOPNOTSUPP) {
      // A file system without hard links: the content moves into place.
      if (FileExists(target)) return true;
      if (rename(path_.c_str(), target.c_str()) != 0) return false;
      path_.clear();
    } else {
      return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t kBufferBytes = 1 << 20;

  bool Flush() {
    if (!WriteAll(fd_, buffer_.data(), buffer_.size()) ||
        EVP_DigestUpdate(digest_, buffer_.data(), buffer_.size()) != 1) {
      Abandon();
      return false;
    }
    crc_ = static_cast<std::uint32_t>(libdeflate_crc32(crc_, buffer_.data(), buffer_.size()));
    buffer_.clear();
    return true;
  }

  void Abandon() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
  }

  std::string contents_;
  std::string path_;
  std::string address_;
  std::string buffer_;
  int fd_ = -1;
  EVP_MD_CTX* digest_ = nullptr;
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;
};

class FileContentReader : public ContentReader {
 public:
  FileContentReader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileContentReader() override { close(fd_); }
  std::uint64_t Size() const override { return size_; }
  bool Read(std::uint64_t offset, std::size_t length, std::string* out) override {
    out->resize(length);
    std::size_t done = 0;
    while (done < length) {
      ssize_t n = pread(fd_, out->data() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

// The temporaries of one process (one server) live in tmp/<id>/, beside
// tmp/<id>.lock, which the process holds locked (flock) as long as it runs.
// A folder whose lock nobody holds, or that has no lock file, belongs to a
// process that died, and any process may remove it; one that is held is
// never touched, so servers that share the folder leave each other's
// uploads alone.
class TemporaryFolder {
 public:
  // Takes a new folder below `tmp`; empty path() on failure.
  explicit TemporaryFolder(const std::string& tmp) {
    for (int attempt = 0; attempt < 8 && path_.empty(); ++attempt) {
      std::string id = RandomHex(12);
      if (id.empty()) return;
      std::string lockPath = tmp + "/" + id + ".lock";
      int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) continue;
      // A cleaner may have taken the lock file before us: it is ours only
      // if it is still the one at its name once we hold it.
      struct stat held, named;
      if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &held) != 0 ||
          stat(lockPath.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
          !CreateFolders(tmp + "/" + id)) {
        close(fd);
        continue;
      }
      lockFd_ = fd;
      lockPath_ = lockPath;
      path_ = tmp + "/" + id;
    }
  }
  ~TemporaryFolder() {
    if (lockFd_ < 0) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
    unlink(lockPath_.c_str());
    close(lockFd_);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& path() const { return path_; }

  // Removes what processes that died left in `tmp`: folders without a held
  // lock, and loose files of earlier releases.
  static void RemoveAbandoned(const std::string& tmp) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(tmp, ec)) entries.push_back(entry.path());
    for (const fs::path& entry : entries) {
      std::string name = entry.filename().string();
      bool isLock = name.size() > 5 && name.ends_with(".lock");
      if (isLock) {
        int fd = open(entry.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
          fs::remove_all(tmp + "/" + name.substr(0, name.size() - 5), ec);
          unlink(entry.c_str());
        }
        close(fd);
      } else if (!fs::is_directory(entry, ec) || !FileExists(entry.string() + ".lock")) {
        fs::remove_all(entry, ec);
      }
    }
  }

 private:
  int lockFd_ = -1;
  std::string lockPath_;
  std::string path_;
};

class FileContentStore : public ContentStore {
 public:
  FileContentStore(std::string contents, std::unique_ptr<TemporaryFolder> tmp)
      : contents_(std::move(contents)), tmp_(std::move(tmp)) {}

  std::unique_ptr<ContentWriter> NewContent() override {
    return std::make_unique<FileContentWriter>(contents_, tmp_->path());
  }

  std::unique_ptr<ContentReader> Open(std::string_view address) override {
    if (!IsContentAddress(address)) return nullptr;
    std::string path = PathOf(address);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0) return nullptr;
    if (fstat(fd, &st) != 0) {
      close(fd);
      return nullptr;
    }
    return std::make_unique<FileContentReader>(fd, static_cast<std::uint64_t>(st.st_size));
  }

  void Remove(std::string_view address) override {
    if (IsContentAddress(address)) unlink(PathOf(address).c_str());
  }

  bool MakeDurable(const std::vector<std::string>& addresses) override {
    std::set<std::string> folders;
    for (const std::string& address : addresses) {
      if (!IsContentAddress(address) || !FileExists(PathOf(address))) return false;
      folders.insert(contents_ + "/" + address.substr(0, 2));
    }
    for (const std::string& folder : folders) SyncFolder(folder);
    return true;
  }

  std::vector<std::string> Addresses() override {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(contents_, ec)) {
      std::string name = entry.path().filename().string();
      if (entry.is_regular_file(ec) && IsContentAddress(name)) out.push_back(name);
    }
    return out;
  }

  std::uint64_t FreeSpace() override {
    struct statvfs st;
    if (statvfs(contents_.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  }

 private:
  std::string PathOf(std::string_view address) const {
    return contents_ + "/" + std::string(address.substr(0, 2)) + "/" + std::string(address);
  }

  std::string contents_;
  std::unique_ptr<TemporaryFolder> tmp_;
};

}  // namespace

bool IsContentAddress(std::string_view address) {
  if (address.size() != 64) return false;
  for (char c : address) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::unique_ptr<ContentStore> OpenFileContentStore(const std::string& folder, std::string* error) {
  std::string contents = folder + "/contents", tmp = folder + "/tmp";
  if (!CreateFolders(contents) || !CreateFolders(tmp)) {
    *error = "cannot create the content folders under " + folder;
    return nullptr;
  }
  TemporaryFolder::RemoveAbandoned(tmp);
  auto own = std::make_unique<TemporaryFolder>(tmp);
  if (own->path().empty()) {
    *error = "cannot take a folder for temporaries in " + tmp;
    return nullptr;
  }
  return std::make_unique<FileContentStore>(contents, std::move(own));
}

}  // namespace dovetail::vault
