// One long-lived thread that runs a transfer client's transfers, one at a
// time, so that a run of small files does not start a thread for each.
#ifndef DOVETAIL_TRANSFER_CURL_TRANSFER_WORKER_H_
#define DOVETAIL_TRANSFER_CURL_TRANSFER_WORKER_H_

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace dovetail {

class TransferWorker {
 public:
  TransferWorker() = default;
  // Waits for the task in hand, then ends the thread.
  ~TransferWorker();
  TransferWorker(const TransferWorker&) = delete;
  TransferWorker& operator=(const TransferWorker&) = delete;

  // Runs `task` on the worker's thread (started on first use). False when the
  // thread cannot be started; the task is then not run.
  // REQUIRES: the task posted before has been waited for.
  bool Post(std::function<void()> task);
  // Returns once the task posted last has returned (at once when none).
  void Wait();

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> task_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace dovetail

#endif  // DOVETAIL_TRANSFER_CURL_TRANSFER_WORKER_H_
