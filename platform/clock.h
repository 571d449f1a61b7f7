// The clock the component asks for "now" and "wait"; tests replace it so that
// waits take no real time.
#ifndef DOVETAIL_PLATFORM_CLOCK_H_
#define DOVETAIL_PLATFORM_CLOCK_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace dovetail {

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds on a steady clock.
  virtual std::int64_t NowMicros() = 0;
  virtual void SleepForMicros(std::int64_t micros) = 0;
  // Waits on `cv` (with `lock` held) until `ready()` or `micros` have passed.
  // Returns ready(). This base form checks, sleeps once and checks again:
  // the right wait for a clock whose sleep only moves its time.
  virtual bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                       std::int64_t micros, const std::function<bool()>& ready);

  // The process's real clock; never null.
  static Clock* Real();
};

// A clock that moves only when told to, or when slept on; safe to read
// while another thread moves it.
class FakeClock : public Clock {
 public:
  std::int64_t NowMicros() override { return now_; }
  void SleepForMicros(std::int64_t micros) override {
    now_ += micros;
    ++sleeps_;
  }
  int sleeps() const { return sleeps_; }

 private:
  std::atomic<std::int64_t> now_{0};
  std::atomic<int> sleeps_{0};
};

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_CLOCK_H_
