// The clock the component asks for "now" and "wait"; tests replace it so that
// waits take no real time.
#ifndef DOVETAIL_PLATFORM_CLOCK_H_
#define DOVETAIL_PLATFORM_CLOCK_H_

#include <chrono>
#include <cstdint>

namespace dovetail {

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds on a steady clock.
  virtual std::int64_t NowMicros() = 0;
  virtual void SleepForMicros(std::int64_t micros) = 0;

  // The process's real clock; never null.
  static Clock* Real();
};

// A clock that moves only when told to, or when slept on.
class FakeClock : public Clock {
 public:
  std::int64_t NowMicros() override { return now_; }
  void SleepForMicros(std::int64_t micros) override {
    now_ += micros;
    ++sleeps_;
  }
  int sleeps() const { return sleeps_; }

 private:
  std::int64_t now_ = 0;
  int sleeps_ = 0;
};

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_CLOCK_H_
