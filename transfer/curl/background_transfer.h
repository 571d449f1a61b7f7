// One download or upload whose raw body streams between the network and a
// local file, run by a worker thread of its own (curl_easy_perform with a
// progress callback that updates atomics, so throughput does not depend on how
// often the caller polls). The caller's thread reads progress and state; only
// the worker touches the curl handle while the transfer runs.
//
// A download is written to a temporary file in the folder of its local path
// and renamed over that path only when it finished successfully, so a failed
// or cancelled download never replaces a good file; a download into a held
// file writes that file itself and leaves it where it is. A download fails when its
// body ends short of the announced length, or when nothing arrives for the
// idle timeout of the settings.
#ifndef DOVETAIL_TRANSFER_CURL_BACKGROUND_TRANSFER_H_
#define DOVETAIL_TRANSFER_CURL_BACKGROUND_TRANSFER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "transfer/curl/curl_exchange.h"
#include "transfer/curl/transfer_error.h"
#include "transfer/curl/transfer_worker.h"
#include "platform/http/http_settings.h"

namespace dovetail {

class BackgroundTransfer final : private BodySink {
 public:
  enum class Direction { kDownload, kUpload };
  enum class State { kRunning, kSucceeded, kFailed };

  struct Job {
    Direction direction = Direction::kDownload;
    std::string method;  // of an upload: "POST", or anything else for PUT
    std::string url;
    std::string localPath;
    // Of a download: `localPath` is a temporary its caller made and holds
    // (HeldFileDownload), written directly and never renamed or removed.
    bool intoHeldFile = false;
  };

  // Starts `job` and returns once its connection is made or it has ended.
  // Its error, if any, goes to `errors`; it uses the connections of `share`
  // (may be null); both must outlive the transfer.
  static std::unique_ptr<BackgroundTransfer> Start(Job job, const HttpSettings& settings,
                                                   const Credentials& credentials,
                                                   ErrorQueue* errors, CURLSH* share,
                                                   TransferWorker* worker);
  // Cancels a running transfer (its error is not reported) and waits for it.
  ~BackgroundTransfer() override;

  BackgroundTransfer(const BackgroundTransfer&) = delete;
  BackgroundTransfer& operator=(const BackgroundTransfer&) = delete;

  Direction direction() const { return job_.direction; }
  const std::string& url() const { return job_.url; }
  // True iff the transfer failed before a connection was made.
  bool failedToStart() const { return failedToStart_; }
  State state() const { return state_.load(std::memory_order_acquire); }
  // The number of the error of a failed transfer.
  std::int32_t errorNumber() const { return errorNumber_.load(std::memory_order_acquire); }
  // Body bytes received (download) or sent (upload) so far.
  std::int64_t bytesDone() const { return bytesDone_.load(std::memory_order_relaxed); }
  // The length of the body being downloaded; -1 while it is not known.
  std::int64_t downloadSize() const { return downloadSize_.load(std::memory_order_relaxed); }

  // What the ended transfer showed about its credentials (AuthenticationOf).
  // REQUIRES: Join() has returned.
  const AuthenticationOutcome& authentication() const { return authentication_; }

  // Waits until the transfer has ended.
  void Join();
  // Waits until the size becomes known or the transfer ends, or `timeout`
  // passes. True iff it moved (bytes, size, end) since the last call.
  bool WaitForChange(std::chrono::milliseconds timeout);

 private:
  BackgroundTransfer(Job job, ErrorQueue* errors) : job_(std::move(job)), errors_(errors) {}

  // Sets up the handle and the local file; false with the error reported.
  bool Prepare(const HttpSettings& settings, const Credentials& credentials, CURLSH* share);
  bool PrepareDownload(long idleTimeoutSeconds);
  // The file the body goes into: a new locked temporary beside the local
  // path, or the held file itself; false with the error set.
  bool CreateTemporary();
  bool OpenHeldFile();
  bool PrepareUpload();
  void Run();
  // Puts a finished download in place; its error when that failed.
  std::optional<TransferError> CommitDownload();
  void Finish(std::optional<TransferError> error);
  void WaitUntilStarted();

  bool Restart() override;
  void HeadersEnded(std::int64_t contentLength) override;
  bool Append(const char* data, std::size_t size) override;

  // True, with the timeout as the transfer's error, once the body has stood
  // at `received` bytes for the idle limit since the request went out.
  bool IdleTooLong(curl_off_t received);

  static int OnConnected(void* self, char*, char*, int, int);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow);
  static size_t OnRead(char* buffer, size_t size, size_t count, void* self);
  static int OnSeek(void* self, curl_off_t offset, int origin);

  const Job job_;
  ErrorQueue* const errors_;
  CURL* handle_ = nullptr;
  curl_slist* headers_ = nullptr;
  AnswerRouter router_;
  char errorBuffer_[CURL_ERROR_SIZE];
  int fd_ = -1;
  std::string tempPath_;
  std::optional<TransferError> localError_;  // set by the worker's callbacks
  // The download's idle watch, kept by the worker: when the body count last
  // moved (or a request went out; none while connecting) and what it was.
  std::chrono::seconds idleLimit_{0};
  std::optional<std::chrono::steady_clock::time_point> lastArrival_;
  curl_off_t receivedSeen_ = 0;
  // The thread that runs the transfer, while it is posted there.
  TransferWorker* worker_ = nullptr;

  std::atomic<State> state_{State::kRunning};
  std::atomic<std::int32_t> errorNumber_{0};
  std::atomic<std::int64_t> bytesDone_{0};
  std::atomic<std::int64_t> downloadSize_{-1};
  std::atomic<bool> cancelled_{false};
  bool failedToStart_ = false;
  AuthenticationOutcome authentication_;  // written by the worker before it ends
  // Read by the caller's thread only: what WaitForChange last reported.
  std::uint64_t headerEventsSeen_ = 0;
  std::int64_t bytesSeen_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool connected_ = false;
  bool ended_ = false;
  std::uint64_t headerEvents_ = 0;  // answers whose headers ended
};

}  // namespace dovetail

#endif  // DOVETAIL_TRANSFER_CURL_BACKGROUND_TRANSFER_H_
