/*
 * Keeps the stop signals blocked, so one that arrives early stays pending until the thread from
 * OnStop collects it.
 */
#include "platform/stop_signals.h"

#include <pthread.h>

#include <thread>
#include <utility>

namespace dovetail {

StopSignals::StopSignals() {
  signal(SIGPIPE, SIG_IGN);
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGTERM);
  sigaddset(&signals_, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
}

void StopSignals::OnStop(std::function<void()> stop) const {
  // The thread holds its own copy of the set, so it may outlive this object.
  std::thread([signals = signals_, stop = std::move(stop)] {
    int taken = 0;
    sigwait(&signals, &taken);
    stop();
  }).detach();
}

}  // namespace dovetail
