/*
 * Runs timed transfers against a scripted client, a fake clock and a recording progress window, so
 * that long waits can be checked exactly. A test scripts the byte counts and statuses that
 * successive looks will meet, runs a download or an upload, and then checks the result, the
 * window's calls, the log or the error list. A look that finds new bytes but not all of them takes
 * no status, so the two scripts need not be equally long. The progress texts are also checked
 * without a transfer.
 */
#include "core/timed_transfer.h"

#include <gmock/gmock.h>

#include <stdexcept>

#include "core/progress_window.h"
#include "platform/files.h"
#include "testing/recording_progress.h"
#include "testing/session_fixture.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

// A successful read with a code other than the finished one counts as still running.
constexpr std::pair<HRESULT, std::int32_t> kRunning{S_OK, 40};
constexpr std::pair<HRESULT, std::int32_t> kFinished{S_OK, kTransferStatusFinished};
constexpr std::pair<HRESULT, std::int32_t> kFailed{E_FAIL, 12030};

class TimedTransferTest : public SessionFixture {
 protected:
  TimedTransferTest() { UseFakeClient(); }

  // A download is not restarted, so its request and verb stay empty.
  HRESULT Download(std::int64_t total, bool showProgress = true) {
    return RunTimedTransfer(session(), TransferDirection::kDownload, showProgress, total, {}, "",
                            "a.prt");
  }
  HRESULT Upload(std::int64_t total) {
    return RunTimedTransfer(session(), TransferDirection::kUpload, false, total, upload, "PUT",
                            "a.prt");
  }
  std::string Log() {
    std::string text;
    ReadWholeFile(folder + "/SiltMarshBrowserErrors.txt", &text);
    return text;
  }

  // The folder and file name at the end make up the name in the log entries, "/docs/a.prt".
  ServerRequest upload{"/w/a.prt", "http://h/ASUserInfo/x/a.prt", "http://h", "x/", "/SM",
                       "/docs/", "a.prt"};
  RecordedProgress progress{session().host.registry};
};

// The count already equals the total, so the status is asked for in the first pass and the loop
// ends before any wait. No time has passed, which counts as one second: 2048 bytes give 2 KB/sec.
TEST_F(TimedTransferTest, FinishedAtTheFirstLookEndsAtOnceWithOneFinalUpdate) {
  client.bytesDone = {2048};
  EXPECT_EQ(Download(2048), S_OK);
  EXPECT_EQ(clock.sleeps(), 0);
  EXPECT_EQ(client.waits, 0);
  EXPECT_FALSE(session().busy);
  EXPECT_THAT(progress.Take(),
              ElementsAre("OpenProgress(i4:0, i4:0, i4:-1, bstr:\"Downloading File a.prt...\", "
                          "i4:-1, i4:0, i4:0, i4:2, i4:1)",
                          "SetProgressText(bstr:\"Percent Complete: 100% \n2 KB/sec\")",
                          "SetProgressPercent(r8:100)", "CloseProgress()"));
}

TEST_F(TimedTransferTest, WindowShowsAtLeastOnePercentWithTheRateAndTimeLeft) {
  client.bytesDone = {0, 0, 1000};
  client.statuses = {kRunning, kRunning, kFinished};
  EXPECT_EQ(Download(1000), S_OK);
  std::vector<std::string> calls = progress.Take();
  // One opening, a text and a percentage for each of three looks, and one closing make 8.
  ASSERT_EQ(calls.size(), 8u);
  // Nothing is done after what counts as one second, so 1% is assumed: 100 seconds in all, 99
  // left.
  EXPECT_EQ(calls[1], "SetProgressText(bstr:\"Percent Complete: 1% \n0 KB/sec - 01 minutes and "
                      "39 seconds remaining\")");
  EXPECT_EQ(calls[2], "SetProgressPercent(r8:1)");
  EXPECT_EQ(calls[7], "CloseProgress()");
}

TEST_F(TimedTransferTest, NoWindowWhenProgressIsOffOrNoWindowIsRegistered) {
  client.bytesDone = {10};
  EXPECT_EQ(Download(10, false), S_OK);
  EXPECT_THAT(progress.Take(), IsEmpty());

  // With the window's class gone from the registry, asking for progress must not make the download
  // fail.
  session().host.registry.DeleteKeyTree(HKEY_CLASSES_ROOT, kProgressWindowProgId);
  EXPECT_EQ(Download(10, true), S_OK);
  EXPECT_THAT(progress.Take(), IsEmpty());
}

TEST_F(TimedTransferTest, MovingTransferWaitsOnTheClientNotOnTheClock) {
  client.bytesDone = {0, 300, 600, 900, 1000};
  // Two statuses are enough for five looks: the count stands still at 0 and is complete at 1000,
  // and in between it moves.
  client.statuses = {kRunning, kFinished};
  EXPECT_EQ(Download(1000), S_OK);
  EXPECT_EQ(client.waits, 4);
  EXPECT_EQ(clock.sleeps(), 0);
}

TEST_F(TimedTransferTest, StalledUploadIsRestartedOnceThenFailsWithBothLogEntries) {
  // 40 bytes seen at 0 s stall at 10 s. The look at 10.5 s compares 40 with the reset 0 and sees
  // movement, so the second stall comes at 20.5 s.
  client.bytesDone = {40};
  client.statuses = {kRunning};
  EXPECT_EQ(Upload(100), E_FAIL);
  EXPECT_THAT(client.uploads, ElementsAre("PUT /w/a.prt http://h/ASUserInfo/x/a.prt"));
  // Ten seconds without a new byte, twice; the restarted upload's first look
  // counts as its first movement.
  EXPECT_EQ(clock.NowMicros(), 20'500'000);
  EXPECT_THAT(Log(), HasSubstr("Upload has timed out.  Attempting to upload the file "
                               "/docs/a.prt.  Trying again with same connection."));
  EXPECT_THAT(Log(), HasSubstr("This Upload has Timed out: /docs/a.prt"));
  EXPECT_FALSE(session().busy);
}

TEST_F(TimedTransferTest, RestartedUploadIsJudgedFromItsFirstByte) {
  // All bytes went out but the transfer failed; the restarted one must run
  // to its own end before the upload counts as finished.
  client.bytesDone = {100, 0, 100};
  // The looks go: 100 bytes with a failure, then the restart; 0 bytes, still running; 100 bytes,
  // finished.
  client.statuses = {kFailed, kRunning, kFinished};
  client.pendingErrors = {{12030, "aborted"}};
  EXPECT_EQ(Upload(100), S_OK);
  EXPECT_EQ(client.uploads.size(), 1u);
  EXPECT_THAT(Log(), HasSubstr("An error occured while uploading the file: /docs/a.prt.  Trying "
                               "again with same connection."));
  // The first attempt's error stays in the list although the upload succeeded.
  EXPECT_THAT(Errors(), ElementsAre(Pair("12030", "aborted")));
}

TEST_F(TimedTransferTest, FailuresEndTheWaitWithTheirRecords) {
  struct Case {
    const char* name;
    TransferDirection direction;
    HRESULT bytesResult;
    std::vector<std::pair<HRESULT, std::int32_t>> statuses;
    std::deque<HRESULT> restarts;
    const char* logged;
  } cases[] = {
      {"download status failure", TransferDirection::kDownload, S_OK, {kFailed}, {}, nullptr},
      {"bytes cannot be read", TransferDirection::kDownload, E_FAIL, {kRunning}, {}, nullptr},
      {"upload fails twice", TransferDirection::kUpload, S_OK, {kFailed}, {S_OK},
       "An error occurred trying to upload the file: /docs/a.prt"},
      {"restart cannot start", TransferDirection::kUpload, S_OK, {kFailed}, {E_FAIL, E_FAIL},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client.bytesDoneResult = c.bytesResult;
    client.statuses.assign(c.statuses.begin(), c.statuses.end());
    client.uploadResults = c.restarts;
    client.pendingErrors = {{12031, "reset"}};
    EXPECT_EQ(RunTimedTransfer(session(), c.direction, false, 100, upload, "PUT", "a.prt"),
              E_FAIL);
    EXPECT_FALSE(session().busy);
    if (c.logged != nullptr) {
      EXPECT_THAT(Log(), HasSubstr(c.logged));
    }
    // Draining the list also empties it for the next case.
    std::vector<std::pair<std::string, std::string>> errors = Errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_THAT(errors.back(), Pair("12031", "reset"));
  }
}

TEST_F(TimedTransferTest, SecondTransferIsRefusedWithoutAWindow) {
  session().busy = true;
  EXPECT_EQ(Download(10), E_FAIL);
  EXPECT_TRUE(session().busy) << "the running transfer still owns the flag";
  EXPECT_THAT(progress.Take(), IsEmpty());
  EXPECT_TRUE(Errors().empty());
}

TEST_F(TimedTransferTest, CallsMadeWhileWaitingSeeBusyAndAThrowStillClearsIt) {
  // The first look must not finish the transfer, so that the posted call runs from inside the
  // loop.
  client.bytesDone = {0, 10};
  client.statuses = {kRunning, kFinished};
  HRESULT reentered = S_OK;
  ui.Post([&] {
    UniqueVariant answer;
    reentered = object->GetProperties(*UniqueVariant(MakeBstrVariant("/s/a.prt")), answer.get());
  });
  EXPECT_EQ(Download(10), S_OK);
  EXPECT_EQ(reentered, E_FAIL);

  // The transfer is still running, so the message throws in the loop and the exception leaves
  // through both guards.
  client.bytesDone = {0};
  client.statuses = {kRunning};
  ui.Post([] { throw std::runtime_error("host failed"); });
  EXPECT_THROW(Download(10), std::runtime_error);
  EXPECT_FALSE(session().busy);
  // Hiding and showing the cursor balance out even after the throw.
  EXPECT_EQ(ui.waitCursorShown, 0);
  EXPECT_EQ(progress.Take().back(), "CloseProgress()");
}

// At 1% after 100 seconds the projection is 10000 seconds, leaving 9900: 2 hours and 45 minutes.
TEST(ProgressFiguresTest, RemainingTimeIsShownInItsLargestUnits) {
  struct Case {
    std::int64_t done, total, elapsedSeconds;
    const char* text;
  } cases[] = {
      {50, 100, 10, "Percent Complete: 50% \n0 KB/sec - 10 seconds remaining"},
      {1, 100, 10, "Percent Complete: 1% \n0 KB/sec - 16 minutes and 30 seconds remaining"},
      {1, 100, 100, "Percent Complete: 1% \n0 KB/sec - 02 hours and 45 minutes remaining"},
      {10240, 10240, 5, "Percent Complete: 100% \n2 KB/sec"},
      {0, 0, 0, "Percent Complete: 100% \n0 KB/sec"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeProgress(c.done, c.total, c.elapsedSeconds * 1'000'000).text, c.text);
  }
}

}  // namespace
}  // namespace dovetail
