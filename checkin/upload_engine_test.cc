// The upload engine's failures, each with what it records, its transaction
// queue, and groups that share one incoming folder.
#include "checkin/upload_engine.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <functional>

#include "checkin/testing/checkin_vault_fixture.h"
#include "core/string_table.h"

namespace dovetail {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;

const char kCleanDir[] = "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=up0815%20&action=cleanDir";
const char kRegister[] =
    "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=part.prt&incoming=up0815/&action=checkIn"
    "&return=latestRevNum";
const char kMakeDir[] = "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=part.prt&action=makeDir";

class UploadEngineTest : public CheckInVault {
 protected:
  void SetUp() override {
    CheckInVault::SetUp();
    ScriptVault();
  }
  VaultRule& Page(const std::string& action) {
    return vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", action);
  }
  int Count(const std::string& target) {
    std::vector<std::string> t = Targets();
    return static_cast<int>(std::count(t.begin(), t.end(), target));
  }
  // A sparse file of `size` bytes.
  std::string SparseFile(const std::string& name, off_t size) {
    std::string path = WriteLocal(name, "");
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
  }
};

TEST_F(UploadEngineTest, FailuresRecordTheirTextAndNumber) {
  using Errors_t = std::vector<std::pair<std::string, std::string>>;
  struct Row {
    const char* situation;
    std::function<void()> script;
    int options;
    HRESULT result;
    Errors_t errors;
  };
  const Row rows[] = {
      {"no room on the server",
       [&] { Page("checkSpace").Answer("S_FALSE"); },
       CHECKIN,
       E_FAIL,
       {{"", LoadText(kTextServerTempSpaceFull)}}},
      {"free-space question cannot be sent",
       [&] { Page("checkSpace").WithStatus(500); },
       CHECKIN,
       E_FAIL,
       {}},
      {"incoming folder refused",
       [&] { Page("makeDir").Answer("S_FALSE"); },
       CHECKIN,
       E_FAIL,
       {{"2110", LoadText(kTextUploadFailed)}}},
      {"incoming folder error text",
       [&] { Page("makeDir").Answer("ERROR: quota"); },
       CHECKIN,
       E_FAIL,
       {{"", "ERROR: quota"}}},
      {"incoming token leaves the folder",
       [&] { Page("makeDir").Answer("../../ui/"); },
       CHECKIN,
       E_FAIL,
       {{"2110", LoadText(kTextUploadFailed)}}},
      {"registration error text",
       [&] { Page("checkIn").Answer("ERROR: locked"); },
       CHECKIN,
       E_FAIL,
       {{"2114", "ERROR: locked"}}},
      {"registration answers no revision",
       [&] { Page("checkIn").Answer("<html><body>Server Error</body></html>"); },
       CHECKIN | DELETE_ON_UPLOAD,
       E_FAIL,
       {{"2114", LoadText(kTextUploadFailed)}}},
      {"registration unanswered",
       [&] { Page("checkIn").Answer(""); },
       CHECKIN | DELETE_ON_UPLOAD,
       S_FALSE,
       {}},
  };
  for (const Row& row : rows) {
    ScriptVault();
    row.script();
    std::string local = WriteLocal("part.prt", "abc");
    std::size_t before = Targets().size();
    EXPECT_EQ(CheckIn(local, "/srv/docs/part.prt", row.options), row.result) << row.situation;
    EXPECT_EQ(Errors(), row.errors) << row.situation;
    // A failed or unanswered upload leaves the local file as it was.
    EXPECT_TRUE(FileExists(local)) << row.situation;
    EXPECT_FALSE(IsReadOnly(local)) << row.situation;
    std::vector<std::string> all = Targets();
    std::vector<std::string> targets(all.begin() + before, all.end());
    bool registered = std::find(targets.begin(), targets.end(), kRegister) != targets.end();
    bool cleaned = std::find(targets.begin(), targets.end(), kCleanDir) != targets.end();
    EXPECT_EQ(cleaned, registered) << row.situation << ": only a sent registration is cleaned up";
  }
  EXPECT_THAT(ui.boxes, IsEmpty());  // HEADLESS
}

TEST_F(UploadEngineTest, UnsendableRequestsLeaveTheClientsErrors) {
  Page("makeDir").WithStatus(500);
  EXPECT_EQ(CheckIn(WriteLocal("part.prt", "abc"), "/srv/docs/part.prt", CHECKIN), E_FAIL);
  EXPECT_EQ(Count(kMakeDir), 2);
  std::vector<std::pair<std::string, std::string>> errors = Errors();
  ASSERT_EQ(errors.size(), 1u) << "the first attempt's errors are dropped";
  EXPECT_EQ(errors[0].first, "500");

  ScriptVault();
  Page("checkIn").WithStatus(503);
  EXPECT_EQ(CheckIn(WriteLocal("part.prt", "abc"), "/srv/docs/part.prt", CHECKIN), E_FAIL);
  EXPECT_EQ(Count(kRegister), 2);
  EXPECT_EQ(Count(kCleanDir), 0);
  errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, "503");

  // The checksum question to a server that refuses connections.
  EXPECT_EQ(CheckIn(WriteLocal("part.prt", "abc"), "/down/docs/part.prt", CHECKIN), E_FAIL);
  EXPECT_THAT(Errors(), Not(IsEmpty()));
}

TEST_F(UploadEngineTest, SizesAreSixtyFourBitUpToTheClientsLimit) {
  Page("checkSpace").Answer("S_FALSE");
  std::string big = SparseFile("big.prt", 3221225472);
  EXPECT_EQ(CheckIn(big, "/srv/docs/big.prt", ADDFILE), E_FAIL);
  EXPECT_THAT(Targets(), Contains("/SILTMARSH/ui/checkin.asp?path=/docs/&action=checkSpace"
                                  "&filesize=3221225472"));
  Errors();
  std::size_t before = Targets().size();
  std::string huge = SparseFile("huge.prt", 4294967296);
  EXPECT_EQ(CheckIn(huge, "/srv/docs/huge.prt", ADDFILE), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("2112", LoadText(kTextLocalFileSizeUnreadable))));
  EXPECT_EQ(Targets().size(), before + 1) << "only the name question was sent";
}

TEST_F(UploadEngineTest, UnansweredRegistrationWarnsOutsideHeadlessMode) {
  session().modeFlags = DIRECT_MODE;
  Page("checkIn").Answer("");
  ui.buttonAnswers = {IDOK};
  EXPECT_EQ(CheckIn(WriteLocal("part.prt", "abc"), "/srv/docs/part.prt", CHECKIN), S_FALSE);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, LoadText(kTextNoUploadResponse));
  EXPECT_EQ(Count(kCleanDir), 1);

  QueuedUpload nothing;
  nothing.serverFolder = "/srv/docs/";
  nothing.action = "addFile";
  EXPECT_EQ(UploadEngine(session(), nothing, DIRECT_MODE), E_FAIL);
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[1].text, LoadText(kTextLocalPathMissing));
  EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(UploadEngineTest, TransactionModeOnlyQueues) {
  QueuedUpload file;
  file.serverFolder = "/srv/docs/";
  file.fileName = "part.prt.3";
  file.localPath = WriteLocal("part.prt.3", "abc");
  file.action = "checkIn";
  file.version = "V";
  file.groupOpen = true;
  file.keep = true;
  file.deleteAfterUpload = true;
  EXPECT_EQ(UploadEngine(session(), file, TRANSACTION_MODE), S_OK);
  QueuedUpload preview = file;
  preview.action = "preview";
  preview.fileName = "p.jpg";
  EXPECT_EQ(UploadEngine(session(), preview, TRANSACTION_MODE), S_OK);
  EXPECT_THAT(Targets(), IsEmpty());
  ASSERT_EQ(session().transactionQueue.size(), 2u);
  EXPECT_EQ(session().transactionQueue[0]->fileName, "part.prt.3");
  EXPECT_TRUE(session().transactionQueue[0]->deleteAfterUpload);
  ASSERT_TRUE(session().pendingGroupRecord);
  // The group record describes the last check-in or added file, not a preview.
  EXPECT_EQ(session().pendingGroupRecord->fileName, "part.prt.3");
  EXPECT_FALSE(session().pendingGroupRecord->deleteAfterUpload);
}

TEST_F(UploadEngineTest, FilesOfAGroupShareOneIncomingFolderAndAreNotRegistered) {
  auto upload = [&](const std::string& name) {
    QueuedUpload file;
    file.serverFolder = "/srv/docs/";
    file.fileName = name;
    file.localPath = WriteLocal(name, "abc");
    file.action = "addFile";
    file.groupOpen = true;
    return UploadEngine(session(), file, DIRECT_MODE);
  };
  ASSERT_EQ(upload("a.prt"), S_OK);
  ASSERT_EQ(upload("b.prt"), S_OK);
  EXPECT_THAT(Targets(),
              ElementsAre("/SILTMARSH/ui/checkin.asp?path=/docs/&action=checkSpace&filesize=3",
                          "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=a.prt&action=makeDir",
                          "/ASUserInfoup0815/a.prt",
                          "/SILTMARSH/ui/checkin.asp?path=/docs/&action=checkSpace&filesize=3",
                          "/ASUserInfoup0815/b.prt"));
  EXPECT_EQ(session().groupText, "up0815/");
}

}  // namespace
}  // namespace dovetail
