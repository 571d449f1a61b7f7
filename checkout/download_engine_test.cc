// The download engine against the scripted vault through the real transfer
// client, and against the fake client for what only it can produce.
#include "checkout/download_engine.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "docprops/document_properties.h"
#include "platform/files.h"
#include "platform/local_file.h"
#include "platform/unique_fd.h"
#include "testing/connected_vault_session.h"
#include "testing/recording_progress.h"
#include "testing/scratch.h"
#include "workspace/local_files.h"
#include "workspace/working_folders.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::SizeIs;

// Sorted, because a directory is walked in no fixed order and the tests compare the result with
// ElementsAre. A leftover temporary shows up here as an extra name.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Also false when the status cannot be read, so a test that expects false reads the file or checks
// its presence as well.
bool Writable(const std::string& path) {
  std::optional<LocalFileStatus> status = ReadLocalFileStatus(path);
  return status && !status->readOnly;
}

// Maps the server folder /srv/Docs/ to `work`, so an empty local path for "x.prt" is derived as
// work + "/x.prt". The served files are written to `source`, outside `work`, so Entries(work)
// shows just what the engine and the test itself put there.
class DownloadTest : public ConnectedVaultSession {
 protected:
  void SetUp() override {
    ConnectedVaultSession::SetUp();
    ASSERT_TRUE(CreateFolders(work));
    ASSERT_TRUE(CreateFolders(source));
    SetWorkingFolder(session().host.registry, "srv\\Docs", work);
  }
  // Serves `data` as the vault file /Docs/<name>.
  void Serve(const std::string& name, const std::string& data) {
    vault.On("/Docs/" + name).AnswerFile(WriteTestFile(source + "/" + name, data));
  }
  // An empty *local is derived and written back; a given path is used as it is.
  HRESULT Download(const std::string& name, std::string* local, bool progress = false) {
    return DownloadFile(session(), LocateFile(session(), "/srv/Docs/", name), local, progress);
  }

  std::string work = folder + "/work";
  std::string source = folder + "/source";
};

// The "#" has to travel as %23, as a bare one would start the fragment of the URL and cut the name
// to "part".
TEST_F(DownloadTest, FetchesTheFileIntoTheWorkingFolderWritableAndNew) {
  Serve("part#2.prt", "new content");
  session().modeFlags = 0;  // progress may show
  RecordedProgress progress(session().host.registry);
  std::string local;
  // Taken before the call: the engine touches the copy after the commit, so its time in whole
  // seconds may equal this one but not lie before it.
  std::int64_t before = WallClockSeconds();
  ASSERT_EQ(Download("part#2.prt", &local, true), S_OK);
  EXPECT_EQ(local, work + "/part#2.prt");
  EXPECT_EQ(ReadTestFile(local), "new content");
  EXPECT_TRUE(Writable(local));
  EXPECT_GE(ReadLocalFileStatus(local)->modifiedSeconds, before);
  EXPECT_THAT(Targets(), ElementsAre("/Docs/part%232.prt"));
  EXPECT_THAT(Entries(work), ElementsAre("part#2.prt"));
  std::vector<std::string> calls = progress.Take();
  // An assertion, since the lines below index from both ends of the list; how many progress steps
  // lie between them is left open.
  ASSERT_THAT(calls, SizeIs(::testing::Ge(4u)));
  EXPECT_THAT(calls[0], HasSubstr("bstr:\"Downloading File part#2.prt...\""));
  EXPECT_EQ(calls[calls.size() - 2], "SetProgressPercent(r8:100)");
  EXPECT_EQ(calls.back(), "CloseProgress()");
  EXPECT_TRUE(Errors().empty());
}

// The reply stops after 100000 of 300000 bytes, so the timed transfer fails, Commit is not reached
// and the target's destructor removes the temporary. The old copy is read-only beforehand to show
// that its mode survives too.
TEST_F(DownloadTest, CutDownloadLeavesTheOldCopyAsItWas) {
  std::string big(300000, 'n');
  vault.On("/Docs/part.prt").AnswerFile(WriteTestFile(source + "/part.prt", big)).CloseAfter(100000);
  std::string local = WriteTestFile(work + "/part.prt", "the good copy");
  ASSERT_TRUE(SetLocalReadOnly(local, true));
  EXPECT_EQ(Download("part.prt", &local), E_FAIL);
  EXPECT_EQ(ReadTestFile(local), "the good copy");
  EXPECT_FALSE(Writable(local));
  EXPECT_THAT(Entries(work), ElementsAre("part.prt"));
  std::vector<std::pair<std::string, std::string>> errors = Errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].first, "12030");
}

// A download killed half-way leaves its copy (under a name of the file's
// own) and the client's copy beside it; the next download removes both, but
// not the copy of a download still running, which it removes once that
// download is gone.
TEST_F(DownloadTest, NextDownloadRemovesTheCopiesOfAKilledOne) {
  Serve("part.prt", "new content");
  std::string local = WriteTestFile(work + "/part.prt", "old");
  WriteTestFile(local + ".part00", "");
  WriteTestFile(local + ".part00.dead02", "half");
  // A download still running holds the next name.
  std::string runningName = "part.prt.part01";
  // Held in an optional so that reset() below closes the descriptor and drops its lock while the
  // file itself stays, which is the state a killed download leaves.
  std::optional<UniqueFd> running(UniqueFd(
      ::open((work + "/" + runningName).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
  ASSERT_TRUE(*running && LockOwnTemporary(running->get()));
  ASSERT_EQ(Download("part.prt", &local), S_OK);
  EXPECT_EQ(ReadTestFile(local), "new content");
  // The unlocked .part00 and the client's copy of it are gone, while the locked .part01 is passed
  // over.
  EXPECT_THAT(Entries(work), ElementsAre("part.prt", runningName));
  running.reset();
  ASSERT_EQ(Download("part.prt", &local), S_OK);
  EXPECT_THAT(Entries(work), ElementsAre("part.prt"));
}

// The names of the files created in `folder` while `action` runs.
std::vector<std::string> FilesCreatedIn(const std::string& folder,
                                        const std::function<void()>& action) {
  // Non-blocking, so that the read loop ends with an error once the queue is drained instead of
  // waiting for more events.
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // Watches creation alone: a rename into the folder raises a different event, so the commit over
  // the local copy is not counted. The watch has to stand before `action` runs, as earlier events
  // are not reported.
  EXPECT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
  action();
  std::vector<std::string> created;
  // Aligned because the bytes are read in place as inotify_event records.
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      if (event->len > 0) created.emplace_back(event->name);
      // Records vary in length: `len` counts the name with its padding, so the next record starts
      // that many bytes after the fixed part.
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  return created;
}

// The new version takes the old copy's mode with owner write (a new file the
// umask's), and each download creates one file: the copy that replaces it.
TEST_F(DownloadTest, ReplacementKeepsTheModeRulesAndIsTheOnlyFileCreated) {
  Serve("part.prt", "new content");
  // The umask can be read only by setting it, so it is set to 0 and put back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // The new mode is the old one with 0200 added: 0444 gives 0644 and 0400 gives 0600, with nothing
  // more opened to group or others. Without an old copy a umask of 022 gives 0644.
  struct Case {
    int oldMode;  // -1: no old copy
    mode_t newMode;
  } cases[] = {{0444, 0644}, {0400, 0600}, {0640, 0640}, {0755, 0755}, {-1, 0666 & ~mask}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oldMode);
    std::string local = work + "/part.prt";
    // Clears the result of the case before, without which the -1 case would still find an old
    // copy.
    RemoveLocalFile(local);
    if (c.oldMode >= 0) {
      WriteTestFile(local, "old");
      ASSERT_EQ(::chmod(local.c_str(), static_cast<mode_t>(c.oldMode)), 0);
    }
    HRESULT hr = E_FAIL;
    std::vector<std::string> created =
        FilesCreatedIn(work, [&] { hr = Download("part.prt", &local); });
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(ReadTestFile(local), "new content");
    struct stat st;
    ASSERT_EQ(::stat(local.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode carries beside the permissions.
    EXPECT_EQ(st.st_mode & 07777, c.newMode);
    // One matcher means exactly one creation, and the trailing dot demands a temporary name:
    // writing straight to part.prt would fail here.
    EXPECT_THAT(created, ElementsAre(::testing::StartsWith("part.prt.")));
    EXPECT_THAT(Entries(work), ElementsAre("part.prt"));
  }
}

// A size of 0 is a known size, not a missing one, so the transfer completes and the old content
// gives way to an empty file.
TEST_F(DownloadTest, EmptyVaultFileIsGotAsAnEmptyFile) {
  vault.On("/Docs/empty.prt").Answer("");
  std::string local = WriteTestFile(work + "/empty.prt", "old");
  EXPECT_EQ(Download("empty.prt", &local), S_OK);
  EXPECT_EQ(ReadTestFile(local), "");
}

TEST_F(DownloadTest, NothingIsSentOrWrittenForARefusedNameOrWhileBusy) {
  std::string local;
  EXPECT_EQ(DownloadFile(session(), LocateFile(session(), "/srv/Docs/", "../../outside.prt"), &local, false), E_FAIL);
  // A refused path is not written back, so the caller's string stays empty.
  EXPECT_EQ(local, "");
  EXPECT_THAT(Errors(), ElementsAre(Pair("", ::testing::StartsWith("ERROR: "))));
  // DownloadFile tests this flag before it derives a path, creates a folder or claims a temporary,
  // so the call leaves no trace.
  session().busy = true;
  EXPECT_EQ(Download("part.prt", &local), E_FAIL);
  session().busy = false;
  EXPECT_THAT(Targets(), IsEmpty());
  EXPECT_THAT(Entries(work), IsEmpty());
  EXPECT_FALSE(FileExists(folder + "/outside.prt"));
}

TEST_F(DownloadTest, DocumentsOfTheCadTypesGetTheCheckOutTimeStamped) {
  std::string document;
  ASSERT_TRUE(ReadWholeFile(std::string(DOCPROPS_TESTDATA) + "/custom.doc", &document));
  // The same bytes go out under both names, so only the name can decide which copy is stamped.
  Serve("a.BWS", document);
  Serve("a.prt", document);
  std::string stamped, plain;
  std::int64_t before = WallClockSeconds();
  ASSERT_EQ(Download("a.BWS", &stamped), S_OK);
  ASSERT_EQ(Download("a.prt", &plain), S_OK);
  DocumentProperties properties;
  ASSERT_EQ(properties.Open(stamped, false), S_OK);
  EXPECT_GE(std::stoll(properties.ReadText("Client check-out time")), before);
  EXPECT_EQ(properties.ReadText("Rev"), "B.2") << "other properties stay";
  properties.Close();
  EXPECT_EQ(ReadTestFile(plain), document);
  EXPECT_THAT(Entries(work), ElementsAre("a.BWS", "a.prt"));
}

// What only a scripted client shows: sizes it cannot tell.
class DownloadSizeTest : public SessionFixture {
 protected:
  // The reported count matches the four bytes of the body, so only the size answers and statuses
  // of each case decide how it ends.
  DownloadSizeTest() {
    UseFakeClient();
    client.downloadBody = "body";
    client.bytesDone = {4};
  }
  std::string local = folder + "/a.prt";
};

TEST_F(DownloadSizeTest, UnknownSizeFailsWithText132AndEndsTheTransfer) {
  // `sizes` scripts the size call and `statuses` the status call the engine falls back on when the
  // size call fails. A finished transfer then skips the timed transfer and is committed without a
  // size; a running one is given up.
  struct Case {
    const char* name;
    std::vector<std::pair<HRESULT, std::int32_t>> sizes;
    std::vector<std::pair<HRESULT, std::int32_t>> statuses;
    HRESULT want;
    const char* recorded;
  } cases[] = {
      {"never known", {{S_FALSE, 0}}, {}, E_FAIL,
       "ERROR: Could not access the file size on the server."},
      {"size call fails, transfer runs", {{E_FAIL, 0}}, {{S_OK, 40}}, E_FAIL,
       "ERROR: Could not access the file size on the server."},
      {"size call fails, transfer finished", {{E_FAIL, 0}}, {{S_OK, 70}}, S_OK, nullptr},
      {"known after the wait", {{S_FALSE, 0}, {S_OK, 4}}, {}, S_OK, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client.downloadSizes.assign(c.sizes.begin(), c.sizes.end());
    client.statuses.assign(c.statuses.begin(), c.statuses.end());
    // Reset for each case, as the failing ones expect exactly one abort, the one from
    // RunningDownload's destructor.
    client.aborts = 0;
    std::string path = local;
    EXPECT_EQ(DownloadFile(session(), LocateFile(session(), "/s/d/", "a.prt"), &path, false), c.want);
    std::vector<std::pair<std::string, std::string>> errors = Errors();
    if (c.recorded != nullptr) {
      EXPECT_THAT(errors, ElementsAre(Pair("", c.recorded)));
      EXPECT_EQ(client.aborts, 1);
      EXPECT_FALSE(FileExists(local));
    } else {
      EXPECT_THAT(errors, IsEmpty());
      EXPECT_EQ(ReadTestFile(local), "body");
      ASSERT_TRUE(RemoveLocalFile(local));
    }
    // Covers the temporary as well as the copy itself, which a successful case has just removed.
    EXPECT_THAT(Entries(folder), ::testing::Not(::testing::Contains(HasSubstr("a.prt"))));
  }
  // Only the first and last cases reach the wait of at most 1000 ms, so waiting takes up at most
  // 2,000,000 of these microseconds.
  EXPECT_LE(clock.NowMicros(), 3'000'000) << "a size is waited for at most a second";
}

// Whether the client writes into the engine's file or renames a copy of its
// own over it, only a timed transfer that ended well replaces the old copy.
TEST_F(DownloadSizeTest, OnlyATransferThatEndedWellReplacesTheOldCopy) {
  client.downloadBody = "new body";
  client.downloadSizes = {{S_OK, 8}};
  client.bytesDone = {8};
  // The body arrives in all four cases, so a failure comes from the timed transfer alone.
  // `bytesDone` is also the expected result, because DownloadFile hands that failure on unchanged.
  struct Case {
    bool held;
    HRESULT bytesDone;  // E_FAIL: the timed transfer fails after the body arrived
  } cases[] = {{true, E_FAIL}, {false, E_FAIL}, {true, S_OK}, {false, S_OK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.held ? "held" : "own copy") + (c.bytesDone == S_OK ? ", ends" : ", fails"));
    client.offersHeldFileDownload = c.held;
    client.bytesDoneResult = c.bytesDone;
    client.downloads.clear();
    WriteTestFile(local, "the good copy");
    ASSERT_EQ(::chmod(local.c_str(), 0440), 0);
    std::string path = local;
    EXPECT_EQ(DownloadFile(session(), LocateFile(session(), "/s/d/", "a.prt"), &path, false), c.bytesDone);
    ASSERT_THAT(client.downloads, SizeIs(1));
    // Confirms that the engine took the branch the case is about: BeginDownloadInto when the
    // interface is offered, else BeginDownload.
    EXPECT_EQ(client.downloads[0].starts_with("into "), c.held);
    struct stat st;
    ASSERT_EQ(::stat(local.c_str(), &st), 0);
    if (c.bytesDone == S_OK) {
      EXPECT_EQ(ReadTestFile(local), "new body");
      EXPECT_EQ(st.st_mode & 07777, 0640u);
    } else {
      EXPECT_EQ(ReadTestFile(local), "the good copy");
      EXPECT_EQ(st.st_mode & 07777, 0440u);
    }
    // The dot after the name matches temporaries but not a.prt, which is still there in each case.
    EXPECT_THAT(Entries(folder), ::testing::Not(::testing::Contains(HasSubstr("a.prt."))));
    // A failed case leaves a copy with mode 0440, which the next case could not simply write over.
    ASSERT_TRUE(RemoveLocalFile(local));
  }
}

class CompareTest : public DownloadTest {
 protected:
  HRESULT Compare(const std::string& name, std::string* local, bool* upToDate) {
    return CompareWithServer(session(), LocateFile(session(), "/srv/Docs/", name), local, upToDate);
  }
  void AnswerStatus(const std::string& answer) {
    vault.On("/SILTMARSH/ui/fileStatus.asp").Answer(answer);
  }
  // Supplies the "Rev" that CompareWithServer looks up after QueryProperties, to be held against
  // the one in the local document.
  void AnswerRev(const std::string& rev) {
    vault.On("/SILTMARSH/ui/getProps.asp").Answer("Rev=" + rev);
  }
};

// 0x352441C2 is the CRC-32 of "abc". An answer without a comma is tried as a checksum, and a match
// returns before the properties are asked for, hence the single request.
TEST_F(CompareTest, ChecksumMatchKeepsTheCopyAfterOneQuestion) {
  std::string local = WriteTestFile(work + "/part.prt", "abc");
  AnswerStatus("0x352441C2");
  bool upToDate = false;
  EXPECT_EQ(Compare("part.prt", &local, &upToDate), S_OK);
  EXPECT_TRUE(upToDate);
  EXPECT_THAT(Targets(), ElementsAre("/SILTMARSH/ui/fileStatus.asp?filename=part.prt&path=/Docs/"
                                     "&action=CRC"));
}

TEST_F(CompareTest, ReadOnlyCopyIsJudgedBySizeDateAndRevision) {
  std::string document;
  ASSERT_TRUE(ReadWholeFile(std::string(DOCPROPS_TESTDATA) + "/custom.doc", &document));
  std::string local = WriteTestFile(work + "/a.doc", document);  // its "Rev" is B.2
  ASSERT_TRUE(SetLocalReadOnly(local, true));
  std::string size = std::to_string(document.size());
  // The first case matches in everything and each later one spoils a single point: revision, size,
  // then date. The comma in the answers skips the checksum, and 2099 lies after the time of the
  // copy just written.
  struct Case {
    std::string answer;
    const char* rev;
    bool upToDate;
  } cases[] = {
      {size + ",1/1/2099 1:00:00 PM", "B.2", true},
      {size + ",1/1/2099 1:00:00 PM", "C.1", false},
      {"1," + std::string("1/1/2099 1:00:00 PM"), "B.2", false},
      {size + ",1/1/2001 1:00:00 PM", "B.2", false},  // the copy is newer than the server's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer + " " + c.rev);
    AnswerStatus(c.answer);
    AnswerRev(c.rev);
    // Starts as the opposite of what is wanted, so a call that leaves it unset fails.
    bool upToDate = !c.upToDate;
    EXPECT_EQ(Compare("a.doc", &local, &upToDate), S_OK);
    EXPECT_EQ(upToDate, c.upToDate);
  }
  EXPECT_THAT(Targets()[1], HasSubstr("/SILTMARSH/ui/getProps.asp"));
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(CompareTest, WritableCopyIsOverwrittenOnlyAfterAnExplicitYes) {
  std::string local = WriteTestFile(work + "/part.prt.!!^preview-sm^!!.jpg", "local edits");
  // No comma and no match with the copy's checksum, so the comparison goes on to the writable copy
  // and its question.
  AnswerStatus("0x00000001");
  session().modeFlags = 0;
  // Button 0 stands for a box that could not be shown: like a no it keeps the copy, and only
  // cancel changes the result to S_FALSE.
  struct Case {
    int button;
    HRESULT result;
    bool upToDate;
  } cases[] = {{IDYES, S_OK, false}, {IDNO, S_OK, true}, {IDCANCEL, S_FALSE, true}, {0, S_OK, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    ui.buttonAnswers = {c.button};
    bool upToDate = !c.upToDate;
    EXPECT_EQ(Compare("part.prt.!!^preview-sm^!!.jpg", &local, &upToDate), c.result);
    EXPECT_EQ(upToDate, c.upToDate);
  }
  ASSERT_THAT(ui.boxes, SizeIs(4));
  // The question names the owner, part.prt, though the file compared is its stored preview.
  EXPECT_EQ(ui.boxes[0].text, "The local file 'part.prt' is writable.\nDo you want to overwrite?");
  EXPECT_EQ(ui.boxes[0].style & MB_TYPEMASK, MB_YESNOCANCEL);

  session().modeFlags = HEADLESS;
  bool upToDate = true;
  EXPECT_EQ(Compare("part.prt.!!^preview-sm^!!.jpg", &local, &upToDate), S_OK);
  EXPECT_FALSE(upToDate) << "without questions a writable copy is overwritten";
  EXPECT_THAT(ui.boxes, SizeIs(4));
}

TEST_F(CompareTest, MissingCopyAndUnreachableServer) {
  std::string local;
  bool upToDate = true;
  EXPECT_EQ(Compare("none.prt", &local, &upToDate), S_OK);
  EXPECT_FALSE(upToDate);
  EXPECT_EQ(local, work + "/none.prt");
  EXPECT_THAT(Targets(), IsEmpty());

  // Given as a full path, so no working folder is needed for the server "down".
  std::string present = WriteTestFile(folder + "/down.prt", "x");
  upToDate = false;
  EXPECT_EQ(CompareWithServer(session(), LocateFile(session(), "/down/Docs/", "down.prt"), &present, &upToDate), E_FAIL);
  // With the server out of reach the copy is reported as one that may stay, along with the
  // failure.
  EXPECT_TRUE(upToDate);
  EXPECT_THAT(Errors(), ElementsAre(Pair("12029", HasSubstr("127.0.0.1"))));
}

TEST_F(DownloadTest, LocalCopyOfAStoredFileIsLookedForBesideItsOwner) {
  SetWorkingFolder(session().host.registry, "srv1", folder + "/root");
  std::string local;
  // False, yet the path is still written back: the control folder and the ".!!3" ending are
  // dropped, leaving Projects/part.prt under the mapped root.
  EXPECT_FALSE(LocalCopyExists(session(), LocateFile(session(), "/srv1/Projects/_qxsDocCtrl/", "part.prt.!!3"), &local));
  EXPECT_EQ(local, folder + "/root/Projects/part.prt") << "the folder keeps its case";
  ASSERT_TRUE(CreateFolders(folder + "/root/Projects"));
  WriteTestFile(local, "x");
  std::string again;
  // The control folder is recognised in capitals too, and the empty `again` makes the path be
  // derived afresh.
  EXPECT_TRUE(LocalCopyExists(session(), LocateFile(session(), "/srv1/Projects/_QXSDOCCTRL/", "part.prt.!!3"), &again));
}

TEST_F(DownloadTest, ReadOnlyBitChangesOnlyOnRealFiles) {
  std::string file = WriteTestFile(work + "/a.prt", "x");
  EXPECT_EQ(SetWritable("", true), E_FAIL);
  EXPECT_EQ(SetWritable(work + "/none.prt", true), E_FAIL);
  EXPECT_EQ(SetWritable(file, false), S_OK);
  EXPECT_FALSE(Writable(file));
  // Made writable again so that a change reaching it through the link below would show.
  EXPECT_EQ(SetWritable(file, true), S_OK);
  EXPECT_TRUE(Writable(file));
  std::string link = work + "/link.prt";
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  EXPECT_EQ(SetWritable(link, false), S_OK);
  EXPECT_TRUE(Writable(file)) << "the file behind a link is never changed";
}

}  // namespace
}  // namespace dovetail
