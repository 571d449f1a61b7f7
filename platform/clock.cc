/*
 * Provides the real clock, whose wait can be woken early through the condition variable, and the
 * base wait, which sleeps the full time between two checks.
 */
#include "platform/clock.h"

#include <thread>

namespace dovetail {

namespace {

class RealClock : public Clock {
 public:
  std::int64_t NowMicros() override {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void SleepForMicros(std::int64_t micros) override {
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
  }
  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
               std::int64_t micros, const std::function<bool()>& ready) override {
    return cv.wait_for(lock, std::chrono::microseconds(micros), ready);
  }
};

}  // namespace

bool Clock::WaitFor(std::condition_variable&, std::unique_lock<std::mutex>& lock,
                    std::int64_t micros, const std::function<bool()>& ready) {
  if (ready()) return true;
  // The lock is let go during the sleep so that another thread can make ready() true; both checks
  // run with it held.
  lock.unlock();
  SleepForMicros(micros);
  lock.lock();
  return ready();
}

Clock* Clock::Real() {
  static RealClock clock;
  return &clock;
}

}  // namespace dovetail
