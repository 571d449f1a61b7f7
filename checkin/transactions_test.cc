// Transactions: Commit and Revert of queued check-ins against the scripted vault.
#include <gmock/gmock.h>

#include "testing/connected_vault_session.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TransactionVault : public ConnectedVaultSession {
 protected:
  void Queue(std::int32_t kind, const std::string& fileName) {
    auto entry = std::make_unique<QueuedUpload>();
    entry->kind = kind;
    entry->serverFolder = "/srv/P/";
    entry->fileName = fileName;
    entry->localPath = folder + "/" + fileName;
    entry->action = "checkIn";
    session().transactionQueue.push_back(std::move(entry));
  }
};

TEST_F(TransactionVault, RevertDiscardsTheQueueAndNothingElse) {
  Queue(0, "a.prt");
  Queue(2, "b.prt");
  session().pendingGroupRecord = std::make_unique<QueuedUpload>();
  session().groupOpen = true;
  session().groupText = "up1/";
  session().errorList.Insert(7, "ERROR: earlier");
  EXPECT_EQ(object->Revert(), S_OK);
  EXPECT_THAT(session().transactionQueue, IsEmpty());
  EXPECT_NE(session().pendingGroupRecord, nullptr);
  EXPECT_TRUE(session().groupOpen);
  EXPECT_EQ(session().groupText, "up1/");
  EXPECT_THAT(Errors(), ElementsAre(std::make_pair("7", "ERROR: earlier")));
  EXPECT_THAT(Targets(), IsEmpty());
}

}  // namespace
}  // namespace dovetail
