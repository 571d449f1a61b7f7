#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

namespace dovetail {
namespace {

// Its own program: the signals stay blocked in it afterwards.
TEST(StopSignalsTest, EachStopSignalEndsTheWaitAndPipeIsIgnored) {
  StopSignals signals;
  std::promise<void> stopped[2];
  const int stopSignals[2] = {SIGTERM, SIGINT};
  for (int i = 0; i < 2; ++i) {
    signals.OnStop([&stopped, i] { stopped[i].set_value(); });
    ASSERT_EQ(kill(getpid(), stopSignals[i]), 0);
    stopped[i].get_future().wait();  // a signal not taken would end the program
  }
  struct sigaction pipeAction {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &pipeAction), 0);
  EXPECT_EQ(pipeAction.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace dovetail
