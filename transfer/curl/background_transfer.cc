#include "transfer/curl/background_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/files.h"

namespace dovetail {

namespace {

// Large buffers keep the number of callbacks and system calls per megabyte low.
constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr long kSendBufferBytes = 512 * 1024;

// A write may take fewer bytes than asked: if 600 of 1000 go through, the next round writes the
// remaining 400 from data + 600.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::unique_ptr<BackgroundTransfer> BackgroundTransfer::Start(Job job,
                                                              const HttpSettings& settings,
                                                              const Credentials& credentials,
                                                              ErrorQueue* errors,
                                                              CURLSH* share,
                                                              TransferWorker* worker) {
  std::unique_ptr<BackgroundTransfer> transfer(new BackgroundTransfer(std::move(job), errors));
  // Prepare has already called Finish when it fails, so the caller gets an ended transfer rather
  // than null.
  if (!transfer->Prepare(settings, credentials, share)) return transfer;
  BackgroundTransfer* running = transfer.get();
  // The lambda holds a bare pointer. It stays valid because worker_ is set once the job is posted,
  // and the destructor waits on worker_ before the object goes.
  if (worker->Post([running] { running->Run(); })) {
    transfer->worker_ = worker;
  } else {
    transfer->failedToStart_ = true;
    transfer->Finish(ErrorFromSetUp(transfer->job_.url));
    return transfer;
  }
  transfer->WaitUntilStarted();
  return transfer;
}

BackgroundTransfer::~BackgroundTransfer() {
  // The flag is set before the wait because the callbacks read it and make curl return early;
  // otherwise Join would last as long as the transfer. File, headers and handle are released only
  // once the worker is done with them.
  cancelled_.store(true);
  Join();
  if (fd_ >= 0) ::close(fd_);
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  curl_slist_free_all(headers_);
  if (handle_ != nullptr) curl_easy_cleanup(handle_);
}

void BackgroundTransfer::Join() {
  if (worker_ == nullptr) return;
  worker_->Wait();
  worker_ = nullptr;
}

bool BackgroundTransfer::WaitForChange(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // New bytes alone do not wake the waiter: a caller that looks twice a
  // second needs to hear at once only of the size and of the end.
  changed_.wait_for(lock, timeout, [this] { return ended_ || headerEvents_ != headerEventsSeen_; });
  // New bytes count here although they do not end the wait: if the count went from 4096 to 8192 by
  // the timeout, the call returns true, and the next one without further bytes returns false. An
  // ended transfer yields true on each call.
  std::int64_t bytes = bytesDone();
  bool moved = ended_ || headerEvents_ != headerEventsSeen_ || bytes != bytesSeen_;
  headerEventsSeen_ = headerEvents_;
  bytesSeen_ = bytes;
  return moved;
}

bool BackgroundTransfer::Prepare(const HttpSettings& settings, const Credentials& credentials,
                                 CURLSH* share) {
  handle_ = curl_easy_init();
  if (handle_ == nullptr) {
    failedToStart_ = true;
    Finish(ErrorFromSetUp(job_.url));
    return false;
  }
  ConfigureExchange(handle_, job_.url, settings, credentials, errorBuffer_, share);
  router_.handle = handle_;
  router_.sink = this;
  RouteAnswers(&router_);
  curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(handle_, CURLOPT_PREREQFUNCTION, OnConnected);
  curl_easy_setopt(handle_, CURLOPT_PREREQDATA, this);
  bool ready = job_.direction == Direction::kDownload ? PrepareDownload(settings.requestTimeoutSeconds)
                                                     : PrepareUpload();
  if (!ready) {
    failedToStart_ = true;
    Finish(localError_);
  }
  return ready;
}

bool BackgroundTransfer::PrepareDownload(long idleTimeoutSeconds) {
  if (!(job_.intoHeldFile ? OpenHeldFile() : CreateTemporary())) return false;
  curl_easy_setopt(handle_, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  idleLimit_ = std::chrono::seconds(idleTimeoutSeconds);
  return true;
}

bool BackgroundTransfer::CreateTemporary() {
  unsigned mode = 0644;
  struct stat existing;
  // mkstemp creates its file with mode 0600, so the mode of the file to be replaced, or 0644 if
  // there is none, is put on the copy by fchmod below.
  if (::stat(job_.localPath.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
  // The copy lies in the same folder because rename replaces a file in one step only within one
  // file system.
  std::string temp = job_.localPath + ".XXXXXX";
  errno = ENOENT;
  // Copies of downloads killed half-way are removed; this one is locked
  // until it is renamed, so no other download takes it for abandoned.
  if (!job_.localPath.empty()) RemoveAbandonedTemporaries(job_.localPath);
  fd_ = job_.localPath.empty() ? -1 : ::mkstemp(temp.data());
  if (fd_ < 0 || !LockOwnTemporary(fd_) || ::fchmod(fd_, mode) != 0) {
    localError_ = ErrorFromLocalFile(errno, "create a file beside", job_.localPath, true);
    // tempPath_ is still empty here, so neither Run nor the destructor would remove this file.
    if (fd_ >= 0) ::unlink(temp.c_str());
    return false;
  }
  tempPath_ = std::move(temp);
  return true;
}

bool BackgroundTransfer::OpenHeldFile() {
  errno = ENOENT;
  // Without O_CREAT the file must already exist. O_NOFOLLOW refuses a symbolic link as the last
  // part of the path, and O_NONBLOCK keeps the open from hanging on a pipe that has no reader.
  fd_ = job_.localPath.empty()
            ? -1
            : ::open(job_.localPath.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  bool regular = fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  if (fd_ >= 0 && !regular && errno == 0) errno = EINVAL;
  // Emptied, so that a body is never appended to stale bytes.
  if (!regular || ::ftruncate(fd_, 0) != 0) {
    localError_ = ErrorFromLocalFile(errno, "write", job_.localPath, true);
    return false;
  }
  return true;
}

bool BackgroundTransfer::PrepareUpload() {
  errno = 0;
  fd_ = ::open(job_.localPath.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  bool regular = fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  // Opening a directory read-only succeeds and leaves errno at the 0 set above, so the error
  // number is filled in by hand.
  if (fd_ >= 0 && !regular && errno == 0) errno = EISDIR;
  if (!regular) {
    localError_ = ErrorFromLocalFile(errno, "read", job_.localPath, false);
    return false;
  }
  auto size = static_cast<curl_off_t>(st.st_size);
  if (job_.method == "POST") {
    // With no POSTFIELDS set, curl takes a POST body from the read callback, as it does for a PUT.
    curl_easy_setopt(handle_, CURLOPT_POST, 1L);
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, size);
    headers_ = curl_slist_append(headers_, "Content-Type: application/octet-stream");
  } else {
    curl_easy_setopt(handle_, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle_, CURLOPT_INFILESIZE_LARGE, size);
  }
  // Servers that do not answer "100 Continue" would stall every large upload.
  headers_ = curl_slist_append(headers_, "Expect:");
  // curl keeps only the pointer to this list, so the list must live until the exchange is over;
  // the destructor frees it.
  curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
  curl_easy_setopt(handle_, CURLOPT_READFUNCTION, OnRead);
  curl_easy_setopt(handle_, CURLOPT_READDATA, this);
  // An authentication challenge makes curl send the body again from its start.
  curl_easy_setopt(handle_, CURLOPT_SEEKFUNCTION, OnSeek);
  curl_easy_setopt(handle_, CURLOPT_SEEKDATA, this);
  curl_easy_setopt(handle_, CURLOPT_UPLOAD_BUFFERSIZE, kSendBufferBytes);
  return true;
}

void BackgroundTransfer::Run() {
  CURLcode code = curl_easy_perform(handle_);
  authentication_ = AuthenticationOf(router_, code);
  std::optional<TransferError> error = localError_;
  if (!error) error = ExchangeError(handle_, code, errorBuffer_, job_.url);
  if (job_.direction == Direction::kUpload) {
    curl_off_t sent = 0;
    curl_easy_getinfo(handle_, CURLINFO_SIZE_UPLOAD_T, &sent);
    bytesDone_.store(sent, std::memory_order_relaxed);
  } else if (!error && !cancelled_.load()) {
    error = CommitDownload();
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
  Finish(std::move(error));
}

std::optional<TransferError> BackgroundTransfer::CommitDownload() {
  std::int64_t expected = downloadSize_.load(std::memory_order_relaxed);
  // With 1000 bytes announced and 900 received this is an error; an unknown length, -1, skips the
  // check.
  if (expected >= 0 && bytesDone_.load(std::memory_order_relaxed) != expected) {
    return ErrorFromCurl(CURLE_PARTIAL_FILE, 0, "", job_.url);
  }
  // Flushed before the rename, so that a crash cannot leave the final name on a file whose data
  // never reached the disk.
  bool ok = ::fsync(fd_) == 0;
  // Renamed while still open, so the copy stays locked until it is in place.
  if (!job_.intoHeldFile) ok = ok && ::rename(tempPath_.c_str(), job_.localPath.c_str()) == 0;
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  if (!ok) return ErrorFromLocalFile(errno, "write", job_.localPath, true);
  tempPath_.clear();
  if (downloadSize_.load(std::memory_order_relaxed) < 0) {
    downloadSize_.store(bytesDone_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
  return std::nullopt;
}

// The order matters: queue, number, state, then ended_. The release store of the state pairs with
// the acquire in state(), so a thread that sees kFailed also sees the number and finds the error
// queued. A transfer cancelled by now ends as kFailed even if curl finished without error, and
// queues nothing.
void BackgroundTransfer::Finish(std::optional<TransferError> error) {
  if (error) {
    if (!cancelled_.load()) errors_->Push(*error);
    errorNumber_.store(error->number, std::memory_order_release);
  }
  state_.store(error || cancelled_.load() ? State::kFailed : State::kSucceeded,
               std::memory_order_release);
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

void BackgroundTransfer::WaitUntilStarted() {
  std::unique_lock<std::mutex> lock(mutex_);
  // ended_ covers a connection that could not be made, for which OnConnected does not run. A
  // transfer that connected and quickly got a 404 still counts as started.
  changed_.wait(lock, [this] { return connected_ || ended_; });
  failedToStart_ = !connected_ && state() == State::kFailed;
}

// Empties the file and the counts, so that the final answer does not follow bytes of an earlier
// one. ftruncate does not move the file offset; without lseek the next write would leave a hole of
// zeros. An upload's file is the one being sent and stays untouched.
bool BackgroundTransfer::Restart() {
  if (job_.direction == Direction::kUpload) return true;
  bytesDone_.store(0, std::memory_order_relaxed);
  downloadSize_.store(-1, std::memory_order_relaxed);
  return ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

void BackgroundTransfer::HeadersEnded(std::int64_t contentLength) {
  if (job_.direction == Direction::kDownload) {
    downloadSize_.store(contentLength, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex_);
    ++headerEvents_;
    changed_.notify_all();
  }
}

bool BackgroundTransfer::Append(const char* data, std::size_t size) {
  if (job_.direction == Direction::kUpload) return true;
  if (cancelled_.load(std::memory_order_relaxed)) return false;
  if (!WriteAll(fd_, data, size)) {
    localError_ = ErrorFromLocalFile(errno, "write", job_.localPath, true);
    return false;
  }
  bytesDone_.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
  return true;
}

int BackgroundTransfer::OnConnected(void* self, char*, char*, int, int) {
  auto* transfer = static_cast<BackgroundTransfer*>(self);
  // Each request sets the idle clock anew, also one repeated after a challenge.
  transfer->lastArrival_ = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(transfer->mutex_);
  transfer->connected_ = true;
  transfer->changed_.notify_all();
  return CURL_PREREQFUNC_OK;
}

int BackgroundTransfer::OnProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t,
                                   curl_off_t ulnow) {
  auto* transfer = static_cast<BackgroundTransfer*>(self);
  if (transfer->cancelled_.load(std::memory_order_relaxed)) return 1;
  if (transfer->job_.direction == Direction::kUpload) {
    transfer->bytesDone_.store(ulnow, std::memory_order_relaxed);
    return 0;
  }
  return transfer->IdleTooLong(dlnow) ? 1 : 0;
}

bool BackgroundTransfer::IdleTooLong(curl_off_t received) {
  if (!lastArrival_) return false;  // still connecting: the connect timeout watches that
  auto now = std::chrono::steady_clock::now();
  // Compared with != because the count may fall back when a new answer starts. With a limit of 60
  // seconds and the last change at second 10, a call at second 69 goes on and one at second 70
  // fails.
  if (received != receivedSeen_) {
    receivedSeen_ = received;
    lastArrival_ = now;
    return false;
  }
  if (now - *lastArrival_ < idleLimit_) return false;
  std::string detail = "nothing received for " + std::to_string(idleLimit_.count()) + " seconds";
  localError_ = ErrorFromCurl(CURLE_OPERATION_TIMEDOUT, 0, detail, job_.url);
  return true;
}

size_t BackgroundTransfer::OnRead(char* buffer, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<BackgroundTransfer*>(self);
  if (transfer->cancelled_.load(std::memory_order_relaxed)) return CURL_READFUNC_ABORT;
  for (;;) {
    ssize_t n = ::read(transfer->fd_, buffer, size * count);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    transfer->localError_ = ErrorFromLocalFile(errno, "read", transfer->job_.localPath, false);
    return CURL_READFUNC_ABORT;
  }
}

int BackgroundTransfer::OnSeek(void* self, curl_off_t offset, int origin) {
  auto* transfer = static_cast<BackgroundTransfer*>(self);
  return ::lseek(transfer->fd_, offset, origin) < 0 ? CURL_SEEKFUNC_FAIL : CURL_SEEKFUNC_OK;
}

}  // namespace dovetail
