// Transactions: Commit and Revert of queued check-ins against the scripted vault.
#include "checkin/transactions.h"

#include <gmock/gmock.h>

#include "checkin/testing/checkin_vault_fixture.h"
#include "checkin/upload_engine.h"
#include "core/string_table.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

class TransactionVault : public CheckInVault {
 protected:
  void SetUp() override {
    CheckInVault::SetUp();
    ScriptVault();
    // Makes UploadEngine queue instead of send. CommitQueue hands the engine DIRECT_MODE for each
    // file, so Commit sends although this flag stays set.
    session().modeFlags = TRANSACTION_MODE | HEADLESS;
  }
  // Checks `name` in as a new file the way a check-in does in this session's mode.
  void Queue(const std::string& name, bool writeLocal = true) {
    QueuedUpload file;
    file.serverFolder = "/srv/docs/";
    file.fileName = name;
    // Without writeLocal the path names a file that was not written, which queueing accepts and
    // Commit fails on.
    file.localPath = writeLocal ? WriteLocal(name, "abc") : work + "/" + name;
    file.action = UploadAction::kAddFile;
    // The entry carries its own copy of the flag, which CommitQueue reads to decide whether the
    // incoming folder outlives this upload.
    file.groupOpen = object->transactions().groupOpen;
    ASSERT_EQ(UploadEngine(session(), object->Checkin(), file, session().modeFlags), S_OK);
  }
  // `incoming` is given as it stands on the wire, already encoded, while the local path is encoded
  // here.
  std::string Register(const std::string& name, const std::string& incoming) {
    return "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=" + name + "&incoming=" + incoming +
           "&action=addFile&location=" + OnWire(work + "/" + name) +
           "&machineName=" + MachineName();
  }
  int Count(const std::string& part) {
    int n = 0;
    for (const std::string& t : Targets()) n += t.find(part) != std::string::npos;
    return n;
  }
};

constexpr const char* kSpace = "/SILTMARSH/ui/checkin.asp?path=/docs/&action=checkSpace&filesize=3";

// Both entries were queued with the group open, so groupText outlives the upload of a.prt and
// b.prt goes into the same folder without a second makeDir. Neither registers itself; the group's
// record does it, under the name b.prt.
TEST_F(TransactionVault, AGroupIsUploadedIntoOneFolderAndRegisteredOnceByItsLastFile) {
  // The "&" shows the two encodings: raw in the upload path, "%26" in the registration's query.
  vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "makeDir").Answer("up&1/");
  ASSERT_EQ(object->BeginGroup(), S_OK);
  Queue("a.prt");
  Queue("b.prt");
  ASSERT_EQ(object->EndGroup(), S_OK);
  EXPECT_THAT(Targets(), IsEmpty());
  EXPECT_EQ(object->Commit(), S_OK);
  EXPECT_THAT(Targets(),
              ElementsAre(kSpace,
                          "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=a.prt&action=makeDir",
                          "/ASUserInfoup&1/a.prt", kSpace, "/ASUserInfoup&1/b.prt",
                          Register("b.prt", "up%261/")));
  EXPECT_THAT(object->transactions().transactionQueue, IsEmpty());
  EXPECT_EQ(object->transactions().groupText, "");
  EXPECT_EQ(object->Commit(), S_OK);  // nothing left to send
  EXPECT_EQ(Targets().size(), 6u);
}

// a.prt was queued with no group open, so its folder is cleared after the upload and b.prt has to
// ask for its own.
TEST_F(TransactionVault, AnUploadOutsideAGroupKeepsItsIncomingFolderToItself) {
  Queue("a.prt");
  ASSERT_EQ(object->BeginGroup(), S_OK);
  Queue("b.prt");
  ASSERT_EQ(object->EndGroup(), S_OK);
  EXPECT_EQ(object->Commit(), S_OK);
  EXPECT_EQ(Count("action=makeDir"), 2);
  EXPECT_EQ(Count("action=addFile"), 2);  // a's own registration and the group's
}

TEST_F(TransactionVault, GroupRegistrationOutcomes) {
  struct Case {
    const char* answer;
    HRESULT hr;
    std::size_t queuedAfter;
    std::vector<std::pair<std::string, std::string>> errors;
  } cases[] = {
      {"S_OK", S_OK, 0, {}},
      {"", S_FALSE, 1, {}},
      {"OK", E_FAIL, 0, {{"2114", LoadText(kTextGroupUploadFailed)}}},
      {"ERROR: no such folder", E_FAIL, 0, {{"2114", "ERROR: no such folder"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "addFile").Answer(c.answer);
    auto group = std::make_unique<QueuedUpload>();
    group->kind = QueuedKind::kGroupRegistration;
    group->serverFolder = "/srv/docs/";
    group->localPath = WriteLocal("g.prt", "abc");  // no file name: named after the local file
    group->action = UploadAction::kAddFile;
    // Queued by hand, without BeginGroup, so the registration is the first request of this Commit;
    // groupText is therefore set by hand too.
    object->transactions().transactionQueue.push_back(std::move(group));
    Queue("later.prt");
    object->transactions().groupText = "up0815/";
    std::size_t before = Targets().size();
    EXPECT_EQ(object->Commit(), c.hr);
    EXPECT_EQ(Targets()[before], Register("g.prt", "up0815/"));
    EXPECT_EQ(object->transactions().transactionQueue.size(), c.queuedAfter);
    EXPECT_EQ(object->transactions().groupText, "");
    EXPECT_EQ(Errors(), c.errors);
    // The S_FALSE case leaves later.prt behind, which would precede the next case's group.
    object->transactions().transactionQueue.clear();
  }
}

// a.prt is already registered when missing.prt fails; c.prt is discarded without a request.
TEST_F(TransactionVault, AFailingFileDiscardsTheRest) {
  Queue("a.prt");
  Queue("missing.prt", false);
  Queue("c.prt");
  EXPECT_EQ(object->Commit(), E_FAIL);
  EXPECT_EQ(Count("filename=a.prt&incoming"), 1);
  EXPECT_EQ(Count("c.prt"), 0);
  EXPECT_THAT(object->transactions().transactionQueue, IsEmpty());
  EXPECT_THAT(Errors(), ElementsAre(Pair("2117", ::testing::HasSubstr("missing.prt"))));
}

// A busy session refuses Commit before an entry is taken off the queue, so it can be committed
// later.
TEST_F(TransactionVault, CommitWhileBusyLeavesTheQueue) {
  Queue("a.prt");
  session().busy = true;
  EXPECT_EQ(object->Commit(), E_FAIL);
  session().busy = false;
  EXPECT_EQ(object->transactions().transactionQueue.size(), 1u);
  EXPECT_THAT(Targets(), IsEmpty());
}

TEST_F(TransactionVault, RevertDiscardsTheQueueAndNothingElse) {
  ASSERT_EQ(object->BeginGroup(), S_OK);
  Queue("a.prt");
  Queue("b.prt");
  object->transactions().groupText = "up1/";
  session().errorList.Insert(7, "ERROR: earlier");
  EXPECT_EQ(object->Revert(), S_OK);
  EXPECT_THAT(object->transactions().transactionQueue, IsEmpty());
  EXPECT_NE(object->transactions().pendingGroupRecord, nullptr);  // the open group's record survives
  EXPECT_TRUE(object->transactions().groupOpen);
  EXPECT_EQ(object->transactions().groupText, "up1/");
  EXPECT_THAT(Errors(), ElementsAre(Pair("7", "ERROR: earlier")));
  // The open group's record is not in the queue, so this Commit finds nothing and returns S_OK.
  EXPECT_EQ(object->Commit(), S_OK);
  EXPECT_THAT(Targets(), IsEmpty());
}

}  // namespace
}  // namespace dovetail
