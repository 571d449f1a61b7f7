// How a server process ends: SIGTERM or SIGINT, taken by one thread of its
// own instead of interrupting whichever thread runs.
#ifndef DOVETAIL_PLATFORM_STOP_SIGNALS_H_
#define DOVETAIL_PLATFORM_STOP_SIGNALS_H_

#include <signal.h>

#include <functional>

namespace dovetail {

class StopSignals {
 public:
  // Ignores SIGPIPE (a client that leaves mid-answer must not end the
  // process) and blocks SIGTERM and SIGINT in the calling thread, and so in
  // every thread it starts afterwards. REQUIRES: no other thread started yet.
  StopSignals();

  // Starts a detached thread that waits for SIGTERM or SIGINT, then calls
  // `stop` once.
  void OnStop(std::function<void()> stop) const;

 private:
  sigset_t signals_;
};

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_STOP_SIGNALS_H_
