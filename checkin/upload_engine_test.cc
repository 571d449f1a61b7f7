// The upload engine's failures, each with what it records, its transaction
// queue, and groups that share one incoming folder.
#include "checkin/upload_engine.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "checkin/testing/checkin_vault_fixture.h"
#include "core/string_table.h"
#include "testing/session_fixture.h"

namespace dovetail {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;

// Drives UploadEngine mainly through its failures and checks the result, the recorded errors and
// the requests sent. The first fixture uses a scripted vault, so whole request targets can be
// compared; the second puts a fake in place of the transfer client and scripts its sizes, replies
// and results call by call. Those lists must follow the engine's order: free space, incoming
// folder, transfer, registration. Two further tests cover queueing in transaction mode and the
// folder token that files of an open group share through groupText.
const char kCleanDir[] = "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=up0815%20&action=cleanDir";
// A "checkIn" registration has no location or machineName, which the engine adds for "addFile"
// only. Revision, comment and guid are absent because they are empty here.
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
  // Lets a test replace the answer to a single action while the other steps keep the answers from
  // ScriptVault.
  VaultRule& Page(const std::string& action) {
    return vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", action);
  }
  // Compares whole targets, so a request that differs in one parameter is not counted.
  int Count(const std::string& target) {
    std::vector<std::string> t = Targets();
    return static_cast<int>(std::count(t.begin(), t.end(), target));
  }
  // A sparse file of `size` bytes.
  std::string SparseFile(const std::string& name, off_t size) {
    std::string path = WriteLocal(name, "");
    // Lengthening an empty file this way writes no data, so files of several GiB can be made
    // quickly.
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
    // Pairs of number and text. The number is empty for errors recorded with kErrorUnnumbered.
    Errors_t errors;
  };
  // The rows follow the engine's steps. An unsendable free-space question records nothing because
  // AskForSpace discards the client's errors. An answer starting with "ERROR:" is recorded as it
  // stands, while an HTML page, which holds no revision, is replaced by kTextUploadFailed. The
  // token "../../ui/" is refused because it would become part of the upload's target path.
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
    // Restores the good answers, or the previous row's failure would stop this one at the wrong
    // step.
    ScriptVault();
    row.script();
    std::string local = WriteLocal("part.prt", "abc");
    std::size_t before = Targets().size();
    EXPECT_EQ(CheckIn(local, "/srv/docs/part.prt", row.options), row.result) << row.situation;
    EXPECT_EQ(Errors(), row.errors) << row.situation;
    // A failed or unanswered upload leaves the local file as it was.
    EXPECT_TRUE(FileExists(local)) << row.situation;
    // Run returns before LeaveLocalCopy when Register gives anything but S_OK, S_FALSE included,
    // so the file survives even in the rows with DELETE_ON_UPLOAD.
    EXPECT_FALSE(IsReadOnly(local)) << row.situation;
    std::vector<std::string> all = Targets();
    std::vector<std::string> targets(all.begin() + before, all.end());
    bool registered = std::find(targets.begin(), targets.end(), kRegister) != targets.end();
    bool cleaned = std::find(targets.begin(), targets.end(), kCleanDir) != targets.end();
    // Checked both ways: a registration that was answered badly or not at all must be followed by
    // a cleanup, and a row that stopped earlier must send none.
    EXPECT_EQ(cleaned, registered) << row.situation << ": only a sent registration is cleaned up";
  }
  // The unanswered registration does reach ShowMessage, but no box may appear in this mode.
  EXPECT_THAT(ui.boxes, IsEmpty());  // HEADLESS
}

TEST_F(UploadEngineTest, UnsendableRequestsLeaveTheClientsErrors) {
  Page("makeDir").WithStatus(500);
  EXPECT_EQ(CheckIn(WriteLocal("part.prt", "abc"), "/srv/docs/part.prt", CHECKIN), E_FAIL);
  EXPECT_EQ(Count(kMakeDir), 2);
  std::vector<std::pair<std::string, std::string>> errors = Errors();
  ASSERT_EQ(errors.size(), 1u) << "the first attempt's errors are dropped";
  // SendTwice adds its fallback text only when the error list has not grown, so the client's own
  // error stands alone.
  EXPECT_EQ(errors[0].first, "500");

  ScriptVault();
  Page("checkIn").WithStatus(503);
  EXPECT_EQ(CheckIn(WriteLocal("part.prt", "abc"), "/srv/docs/part.prt", CHECKIN), E_FAIL);
  EXPECT_EQ(Count(kRegister), 2);
  // When both attempts fail, Register returns before it reaches any cleanup.
  EXPECT_EQ(Count(kCleanDir), 0);
  errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, "503");

  // The checksum question to a server that refuses connections.
  EXPECT_EQ(CheckIn(WriteLocal("part.prt", "abc"), "/down/docs/part.prt", CHECKIN), E_FAIL);
  EXPECT_THAT(Errors(), Not(IsEmpty()));
}

TEST_F(UploadEngineTest, SizesAreSixtyFourBitUpToTheClientsLimit) {
  // Refusing the space ends the upload right after the size has been sent, so the 3 GiB are not
  // transferred.
  Page("checkSpace").Answer("S_FALSE");
  // 3221225472 is above the signed 32-bit maximum of 2147483647. The client's value arrives as
  // -1073741824, and MeasureFile's cast to unsigned turns it back into 3221225472.
  std::string big = SparseFile("big.prt", 3221225472);
  EXPECT_EQ(CheckIn(big, "/srv/docs/big.prt", ADDFILE), E_FAIL);
  EXPECT_THAT(Targets(), Contains("/SILTMARSH/ui/checkin.asp?path=/docs/&action=checkSpace"
                                  "&filesize=3221225472"));
  Errors();
  std::size_t before = Targets().size();
  // 4294967296 is one more than 32 bits can hold, so the client answers its marker for an unknown
  // size and MeasureFile fails before the free-space question.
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
  nothing.action = UploadAction::kAddFile;
  EXPECT_EQ(UploadEngine(session(), object->Checkin(), nothing, DIRECT_MODE), E_FAIL);
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[1].text, LoadText(kTextLocalPathMissing));
  EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(UploadEngineTest, TransactionModeOnlyQueues) {
  QueuedUpload file;
  file.serverFolder = "/srv/docs/";
  file.fileName = "part.prt.3";
  file.localPath = WriteLocal("part.prt.3", "abc");
  file.action = UploadAction::kCheckIn;
  file.version = "V";
  file.groupOpen = true;
  file.keep = true;
  file.deleteAfterUpload = true;
  EXPECT_EQ(UploadEngine(session(), object->Checkin(), file, TRANSACTION_MODE), S_OK);
  QueuedUpload preview = file;
  preview.action = UploadAction::kPreview;
  preview.fileName = "p.jpg";
  EXPECT_EQ(UploadEngine(session(), object->Checkin(), preview, TRANSACTION_MODE), S_OK);
  EXPECT_THAT(Targets(), IsEmpty());
  ASSERT_EQ(object->transactions().transactionQueue.size(), 2u);
  EXPECT_EQ(object->transactions().transactionQueue[0]->fileName, "part.prt.3");
  EXPECT_TRUE(object->transactions().transactionQueue[0]->deleteAfterUpload);
  ASSERT_TRUE(object->transactions().pendingGroupRecord);
  // The group record describes the last check-in or added file, not a preview.
  EXPECT_EQ(object->transactions().pendingGroupRecord->fileName, "part.prt.3");
  EXPECT_FALSE(object->transactions().pendingGroupRecord->deleteAfterUpload);
}

TEST_F(UploadEngineTest, FilesOfAGroupShareOneIncomingFolderAndAreNotRegistered) {
  auto upload = [&](const std::string& name) {
    QueuedUpload file;
    file.serverFolder = "/srv/docs/";
    file.fileName = name;
    file.localPath = WriteLocal(name, "abc");
    file.action = UploadAction::kAddFile;
    file.groupOpen = true;
    return UploadEngine(session(), object->Checkin(), file, DIRECT_MODE);
  };
  ASSERT_EQ(upload("a.prt"), S_OK);
  ASSERT_EQ(upload("b.prt"), S_OK);
  EXPECT_THAT(Targets(),
              ElementsAre("/SILTMARSH/ui/checkin.asp?path=/docs/&action=checkSpace&filesize=3",
                          "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=a.prt&action=makeDir",
                          "/ASUserInfoup0815/a.prt",
                          "/SILTMARSH/ui/checkin.asp?path=/docs/&action=checkSpace&filesize=3",
                          "/ASUserInfoup0815/b.prt"));
  EXPECT_EQ(object->transactions().groupText, "up0815/");
}

// A vault that asks for credentials challenges the first request of the
// session only: every later step of the check-in carries them with its
// first try, so each is sent once and the file's body goes up once.
TEST_F(UploadEngineTest, OnlyTheFirstRequestOfASessionIsChallenged) {
  UniqueVariant name(MakeBstrVariant("anna")), password(MakeBstrVariant("pw"));
  ASSERT_EQ(object->SetUserName(*name), S_OK);
  ASSERT_EQ(object->SetPassword(*password), S_OK);
  vault.RequireBasicAuth("anna", "pw");
  ASSERT_EQ(CheckIn(WriteLocal("a.prt", "abc"), "/srv/docs/a.prt", ADDFILE), S_OK);
  ASSERT_EQ(CheckIn(WriteLocal("b.prt", "defg"), "/srv/docs/b.prt", ADDFILE), S_OK);

  std::vector<std::string> seen;  // after the configuration request of SetUp
  std::vector<RecordedRequest> requests = vault.Requests();
  for (std::size_t i = 1; i < requests.size(); ++i) {
    seen.push_back(requests[i].target + (requests[i].Header("Authorization").empty() ? "" : " +"));
  }
  ASSERT_GE(seen.size(), 3u);
  const std::string first = requests[1].target;
  EXPECT_EQ(seen[0], first) << "challenged";
  EXPECT_EQ(seen[1], first + " +") << "answered";
  for (std::size_t i = 2; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].substr(seen[i].size() - 2), " +") << seen[i];
    EXPECT_EQ(std::count(seen.begin(), seen.end(), seen[i]), 1) << seen[i] << " sent twice";
  }
  EXPECT_THAT(seen, Contains("/ASUserInfoup0815/a.prt +"));
  EXPECT_THAT(seen, Contains("/ASUserInfoup0815/b.prt +"));
}

// Failures only a scripted client can produce.
class UploadEngineFake : public SessionFixture {
 protected:
  using Reply = FakeTransferClient::Reply;
  void SetUp() override {
    UseFakeClient();
    session().scheme = "http";
  }

  HRESULT Upload(const std::string& localPath, bool deleteAfterUpload = false) {
    QueuedUpload file;
    file.serverFolder = "/srv/docs/";
    file.fileName = "part.prt";
    file.localPath = localPath;
    file.action = UploadAction::kAddFile;
    file.deleteAfterUpload = deleteAfterUpload;
    return UploadEngine(session(), object->Checkin(), file, DIRECT_MODE | HEADLESS);
  }
  std::string LocalFile() {
    std::string path = folder + "/part.prt";
    std::ofstream(path) << "abc";
    return path;
  }
  static Reply Ok(const std::string& text) { return FakeTransferClient::Answer(text); }
};

TEST_F(UploadEngineFake, FailuresOfTheClientRecordTheirTextAndNumber) {
  using Errors_t = std::vector<std::pair<std::string, std::string>>;
  const std::pair<std::int32_t, std::string> kRefused = {kTransferErrorCannotConnect, "refused"};
  struct Row {
    const char* situation;
    std::function<void(FakeTransferClient&)> script;
    Errors_t errors;
    // The expected number of cleanDir requests. Here only an upload that cannot be started leads
    // to one.
    int cleanUps;
  } rows[] = {
      {"size question fails",
       [&](FakeTransferClient& c) {
         c.uploadSizes = {{E_FAIL, 0}};
         c.pendingErrors = {{5, "ERROR: stat"}};
       },
       {{"5", "ERROR: stat"}},
       0},
      {"incoming folder cannot be created twice, no errors",
       [&](FakeTransferClient& c) {
         c.uploadSizes = {{S_OK, 3}};
         // The first reply grants the space and the two failures use up both attempts at makeDir.
         // No client error is pending, so the fallback text is recorded.
         c.replies = {Ok("S_OK"), FakeTransferClient::Failure(), FakeTransferClient::Failure()};
       },
       {{"2111", LoadText(kTextFailedToConnect)}},
       0},
      {"upload cannot be started, connection refused",
       [&](FakeTransferClient& c) {
         c.uploadSizes = {{S_OK, 3}};
         c.replies = {Ok("S_OK"), Ok("up1/")};
         // Two failures are needed because the start of an upload is tried twice. One size is
         // enough, as the file is measured again only after a successful start.
         c.uploadResults = {E_FAIL, E_FAIL};
         c.pendingErrors = {kRefused};
       },
       {{"2111", LoadText(kTextFailedToConnectService)}},
       1},
      {"upload cannot be started, no errors",
       [&](FakeTransferClient& c) {
         c.uploadSizes = {{S_OK, 3}};
         c.replies = {Ok("S_OK"), Ok("up1/")};
         c.uploadResults = {E_FAIL, E_FAIL};
       },
       {{"2111", LoadText(kTextFailedToConnect)}},
       1},
      {"size unreadable after the start",
       [&](FakeTransferClient& c) {
         // The first size serves the free-space question, the second the transfer's total. The
         // marker in second place makes the engine abort an upload that has already started.
         c.uploadSizes = {{S_OK, 3}, {S_OK, static_cast<std::int32_t>(E_INVALIDARG)}};
         c.replies = {Ok("S_OK"), Ok("up1/")};
       },
       {{"2112", LoadText(kTextLocalFileUnreadable)}},
       0},
      {"finishing the upload fails",
       [&](FakeTransferClient& c) {
         c.uploadSizes = {{S_OK, 3}, {S_OK, 3}};
         c.replies = {Ok("S_OK"), Ok("up1/")};
         // Transfer passes this result straight on, so the upload fails with nothing in the error
         // list.
         c.endUploadResult = E_FAIL;
       },
       {},
       0},
      {"registration cannot be sent twice, no errors",
       [&](FakeTransferClient& c) {
         c.uploadSizes = {{S_OK, 3}, {S_OK, 3}};
         c.replies = {Ok("S_OK"), Ok("up1/"), FakeTransferClient::Failure(),
                      FakeTransferClient::Failure()};
       },
       {{"2116", LoadText(kTextNoUploadConfirmation)}},
       0},
  };
  for (Row& row : rows) {
    // Clears what an earlier row may have left behind. The sizes need no reset because each row
    // sets its own.
    client.replies.clear();
    client.requests.clear();
    client.uploadResults.clear();
    client.pendingErrors.clear();
    client.endUploadResult = S_OK;
    client.bytesDone = {3};  // every byte of the 3-byte file sent at the first look
    row.script(client);
    EXPECT_EQ(Upload(LocalFile()), E_FAIL) << row.situation;
    EXPECT_EQ(Errors(), row.errors) << row.situation;
    int cleanUps = 0;
    for (const std::string& url : client.requests)
      cleanUps += url.find("action=cleanDir") != std::string::npos;
    EXPECT_EQ(cleanUps, row.cleanUps) << row.situation;
  }
}

TEST_F(UploadEngineFake, ALocalFileThatCannotBeDeletedIsReported) {
  // A folder passes the existence test but cannot be removed as a file.
  std::string local = folder + "/part.prt";
  std::filesystem::create_directories(local);
  client.uploadSizes = {{S_OK, 3}, {S_OK, 3}};
  client.bytesDone = {3};
  // The third reply confirms the registration, so the upload has succeeded by the time the
  // deletion is tried.
  client.replies = {Ok("S_OK"), Ok("up1/"), Ok("S_OK")};
  // The bytes are already registered, so a failed deletion is recorded but does not change the
  // result.
  EXPECT_EQ(Upload(local, true), S_OK);
  EXPECT_THAT(Errors(), ElementsAre(Pair("", LoadText(kTextLocalFileNotDeleted))));
  EXPECT_THAT(client.uploads, ElementsAre("PUT " + local + " http://srv/ASUserInfoup1/part.prt"));
}

}  // namespace
}  // namespace dovetail
