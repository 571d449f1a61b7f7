/*
 * Exercises admission, eviction and expiry with fakes that only note being closed. Each test
 * admits fakes in chosen phases, makes the registry decide, then checks the closed flags and, in
 * two of them, the counters. The order in which fakes are created matters, since SetPhase gives
 * each a sequence number and the lowest counts as the longest in its phase. Time is a plain number
 * passed in, with no clock.
 */
#include "platform/http_server/connection_registry.h"

#include <gmock/gmock.h>

namespace dovetail::http_server {
namespace {

// Its destructor does not call Remove, so an admitted fake must stay alive for as long as the test
// uses the registry.
struct FakeConnection : RegisteredConnection {
  using RegisteredConnection::RegisteredConnection;
  void CloseSocket() override { closed = true; }
  bool closed = false;
};

std::shared_ptr<FakeConnection> Connection(const std::string& address, Phase phase,
                                           std::int64_t deadline = 0) {
  auto connection = std::make_shared<FakeConnection>(address);
  connection->SetPhase(phase, deadline);
  return connection;
}

TEST(ConnectionRegistryTest, MakesRoomByClosingTheLongestWaitingIdleConnection) {
  ConnectionRegistry registry;
  registry.SetLimits(4, 2);
  auto waitingFirst = Connection("10.0.0.1", Phase::kWaiting);
  auto reading = Connection("10.0.0.1", Phase::kBody);
  ASSERT_TRUE(registry.Admit(waitingFirst));
  ASSERT_TRUE(registry.Admit(reading));
  // The address is full: its idle connection makes room, the busy one stays.
  auto third = Connection("10.0.0.1", Phase::kWaiting);
  EXPECT_TRUE(registry.Admit(third));
  EXPECT_TRUE(waitingFirst->closed);
  EXPECT_FALSE(reading->closed);
  // Full again, and its only idle connection is the new one.
  third->SetPhase(Phase::kHandling, 0);
  EXPECT_FALSE(registry.Admit(Connection("10.0.0.1", Phase::kWaiting)));

  // The whole server is full: the longest-waiting idle one of any address goes.
  auto otherOld = Connection("10.0.0.2", Phase::kWaiting);
  auto otherBusy = Connection("10.0.0.3", Phase::kWriting);
  ASSERT_TRUE(registry.Admit(otherOld));
  ASSERT_TRUE(registry.Admit(otherBusy));
  auto newcomer = Connection("10.0.0.4", Phase::kWaiting);
  // Four are open: reading, third, otherOld and otherBusy. The newcomer's address has none yet, so
  // the total limit of 4 decides, and only otherOld is still waiting.
  EXPECT_TRUE(registry.Admit(newcomer));
  EXPECT_TRUE(otherOld->closed);
  EXPECT_FALSE(otherBusy->closed);
  ServerCounters counters = registry.Counters();
  EXPECT_EQ(counters.open, 4u);
  // waitingFirst went for the address limit, otherOld for the total.
  EXPECT_EQ(counters.evicted, 2u);
  EXPECT_EQ(counters.refused, 1u);
}

TEST(ConnectionRegistryTest, WithNoIdleConnectionTheSlowestHeadersMakeRoom) {
  ConnectionRegistry registry;
  registry.SetLimits(3, 3);
  // Created first, it has the lower sequence number and so counts as sending its headers longer
  // than the next one.
  auto slowest = Connection("a", Phase::kHeaders);
  auto slower = Connection("b", Phase::kHeaders);
  auto uploading = Connection("c", Phase::kBody);
  for (const auto& c : {slowest, slower, uploading}) ASSERT_TRUE(registry.Admit(c));
  EXPECT_TRUE(registry.Admit(Connection("d", Phase::kWaiting)));
  EXPECT_TRUE(slowest->closed);
  EXPECT_FALSE(slower->closed);
  EXPECT_FALSE(uploading->closed);
}

TEST(ConnectionRegistryTest, ClosesWhatPassedItsDeadlineAndCountsOutOnce) {
  ConnectionRegistry registry;
  registry.SetLimits(10, 10);
  auto late = Connection("a", Phase::kHeaders, 100);
  // One past the time checked below: at 100 a deadline of 100 has passed, 101 has not.
  auto onTime = Connection("a", Phase::kWaiting, 101);
  auto handling = Connection("a", Phase::kHandling, 0);
  for (const auto& c : {late, onTime, handling}) ASSERT_TRUE(registry.Admit(c));
  registry.CloseExpired(100);
  EXPECT_TRUE(late->closed);
  EXPECT_FALSE(onTime->closed);
  EXPECT_FALSE(handling->closed);
  registry.Remove(late.get());  // its end, after it was counted out already
  registry.Remove(onTime.get());
  // Only the handling connection is left; removing the late one again changed nothing.
  EXPECT_EQ(registry.Counters().open, 1u);
  EXPECT_EQ(registry.Counters().timedOut, 1u);
}

}  // namespace
}  // namespace dovetail::http_server
