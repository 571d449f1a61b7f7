/*
 * Tests FileLock against a lock held by another process and against a symbolic link at the lock's
 * path. Two pipes keep the processes in step: the child reports whether it has the lock, then
 * keeps it until the parent writes.
 */
#include "platform/file_lock.h"
#include "testing/scratch.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace dovetail {
namespace {

class FileLockTest : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  const std::string folder = scratch.path();
  const std::string lockPath = folder + "/guard.lock";
};

// Another process holds the lock: the wait is bounded on the (fake) clock.
TEST_F(FileLockTest, WaitIsBoundedWhileAnotherProcessHoldsIt) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  int release[2];
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileLock held;
    bool ok = held.Lock(lockPath, 0, Clock::Real());
    char c = ok ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    // _exit skips destructors, so the child does not tear down the fixture it shares with the
    // parent; the kernel drops its lock as the process ends.
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  FakeClock clock;
  FileLock mine;
  EXPECT_FALSE(mine.Lock(lockPath, 10'000'000, &clock));
  EXPECT_FALSE(mine.held());
  EXPECT_GE(clock.NowMicros(), 10'000'000);
  EXPECT_GT(clock.sleeps(), 0);

  (void)!write(release[1], "x", 1);
  int status;
  waitpid(child, &status, 0);
  // The abandoned waiter may hold the lock for a moment before it lets go.
  EXPECT_TRUE(mine.Lock(lockPath, 10'000'000, Clock::Real()));
  EXPECT_TRUE(mine.held());
  mine.Unlock();
  EXPECT_FALSE(mine.held());
}

TEST_F(FileLockTest, NeverFollowsALink) {
  std::string target = folder + "/target";
  // The link's target does not exist, so an open that followed the link would create it.
  ASSERT_EQ(symlink(target.c_str(), lockPath.c_str()), 0);
  FileLock lock;
  EXPECT_FALSE(lock.Lock(lockPath, 0, Clock::Real()));
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace dovetail
