#include "transfer/curl/transfer_worker.h"

#include <system_error>

namespace dovetail {

TransferWorker::~TransferWorker() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool TransferWorker::Post(std::function<void()> task) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&TransferWorker::Loop, this);
    } catch (const std::system_error&) {
      return false;
    }
  }
  task_ = std::move(task);
  busy_ = true;
  lock.unlock();
  changed_.notify_all();
  return true;
}

void TransferWorker::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
}

void TransferWorker::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || task_ != nullptr; });
    if (task_ == nullptr) return;  // stopping with nothing to do
    std::function<void()> task = std::move(task_);
    task_ = nullptr;
    lock.unlock();
    task();
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace dovetail
