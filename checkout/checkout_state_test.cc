// Check-out state against the scripted vault: the exact requests of each way
// through a check-out, and of an undo.
#include "checkout/checkout_state.h"

#include <gmock/gmock.h>

#include <fstream>

#include "platform/files.h"
#include "platform/local_file.h"
#include "testing/connected_vault_session.h"
#include "testing/scratch.h"
#include "workspace/working_folders.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// A connected session in which /srv/Docs/ maps to a working folder, against a vault that accepts
// marks and undos and serves part.prt. A test replaces single answers with a further On, acts, and
// compares Targets() with the full list of requests in order.
class CheckOutTest : public ConnectedVaultSession {
 protected:
  void SetUp() override {
    ConnectedVaultSession::SetUp();
    ASSERT_TRUE(CreateFolders(work));
    SetWorkingFolder(session().host.registry, "srv\\Docs", work);
    // The name the editor answer is compared with: Editor("alice") means already held, while ""
    // and "bob" do not.
    ASSERT_EQ(session().transferClient->SetUserName(UniqueBstr("alice").get()), S_OK);
    vault.On("/SILTMARSH/ui/checkout.asp").WithQuery("action", "checkout").Answer("S_OK");
    vault.On("/SILTMARSH/ui/checkout.asp").WithQuery("action", "undo").Answer("S_OK");
    vault.On("/Docs/part.prt").AnswerFile(WriteTestFile(folder + "/served.prt", "vault copy"));
  }
  void Editor(const std::string& name) {
    vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "editor").Answer(name);
  }
  HRESULT CheckOut(std::string* local) {
    return CheckOutAndGet(session(), LocateFile(session(), "/srv/Docs/", "part.prt"), local);
  }
  // The location is joined unescaped, so this matches only while the scratch path has no character
  // that EncodeQueryValue changes.
  std::string Mark(const std::string& local) {
    return "/SILTMARSH/ui/checkout.asp?path=/Docs/&filename=part.prt&action=checkout&location=" +
           local + "&machineName=" + ComputerName();
  }

  // These are compared as whole strings, so the parameter order counts: the status page takes the
  // file name first, the others here the path first.
  const std::string kEditor = "/SILTMARSH/ui/checkin.asp?path=/Docs/&filename=part.prt&action=editor";
  const std::string kStatus = "/SILTMARSH/ui/fileStatus.asp?filename=part.prt&path=/Docs/&action=CRC";
  const std::string kProps = "/SILTMARSH/ui/getProps.asp?path=/Docs/&filename=part.prt";
  const std::string kUndo = "/SILTMARSH/ui/checkout.asp?path=/Docs/&filename=part.prt&action=undo";
  const std::string kDownload = "/Docs/part.prt";
  // Has to stay above `copy`, because members are initialised in the order of declaration and
  // `copy` is built from it.
  std::string work = folder + "/work";
  std::string copy = work + "/part.prt";
};

TEST_F(CheckOutTest, FileOfNobodyIsMarkedThenDownloaded) {
  Editor("");
  std::string local;
  EXPECT_EQ(CheckOut(&local), S_OK);
  EXPECT_EQ(local, copy);
  EXPECT_EQ(ReadTestFile(copy), "vault copy");
  // No status request appears, because there is no local copy to compare.
  EXPECT_THAT(Targets(), ElementsAre(kEditor, Mark(copy), kDownload));
}

TEST_F(CheckOutTest, FileAlreadyHeldIsOnlyFetchedWhenItsCopyIsMissing) {
  Editor("alice");
  std::string local = WriteTestFile(copy, "mine");
  EXPECT_EQ(CheckOut(&local), S_OK);
  EXPECT_EQ(ReadTestFile(copy), "mine");
  EXPECT_THAT(Targets(), ElementsAre(kEditor));

  // With the copy gone, the same call downloads it but sends no mark, since alice still holds the
  // file.
  ASSERT_TRUE(RemoveLocalFile(copy));
  EXPECT_EQ(CheckOut(&local), S_OK);
  EXPECT_EQ(ReadTestFile(copy), "vault copy");
  EXPECT_THAT(Targets(), ElementsAre(kEditor, kEditor, kDownload));
}

TEST_F(CheckOutTest, FailedDownloadOfAHeldFileKeepsTheUsersCheckOut) {
  Editor("alice");
  // Takes the place of the file answer given in SetUp.
  vault.On("/Docs/part.prt").Answer("gone").WithStatus(404);
  std::string local;
  EXPECT_EQ(CheckOut(&local), E_FAIL);
  // The absence of kUndo is the point: this call made no mark, so it has none to take back.
  EXPECT_THAT(Targets(), ElementsAre(kEditor, kDownload));
  EXPECT_THAT(Errors(), ElementsAre(Pair("404", ::testing::HasSubstr("404"))));
}

TEST_F(CheckOutTest, FailedDownloadUndoesTheMarkThisCallMade) {
  Editor("");
  vault.On("/Docs/part.prt").Answer("gone").WithStatus(404);
  std::string local;
  EXPECT_EQ(CheckOut(&local), E_FAIL);
  // kProps follows kUndo because a successful undo asks for the check-out location.
  EXPECT_THAT(Targets(), ElementsAre(kEditor, Mark(copy), kDownload, kUndo, kProps));
  EXPECT_FALSE(FileExists(copy));
}

TEST_F(CheckOutTest, WritableCopyKeptOrCancelledByTheUser) {
  // Clears the headless mode so that the overwrite question reaches the scripted buttons.
  session().modeFlags = 0;
  Editor("bob");
  // A checksum the local edits do not have, so the copy counts as different and the user is asked.
  vault.On("/SILTMARSH/ui/fileStatus.asp").Answer("0x00000001");
  std::string local = WriteTestFile(copy, "local edits");
  ui.buttonAnswers = {IDNO, IDCANCEL};
  EXPECT_EQ(CheckOut(&local), S_OK);  // no: marked, copy kept
  EXPECT_EQ(CheckOut(&local), S_OK);  // cancel: nothing marked
  EXPECT_EQ(ReadTestFile(copy), "local edits");
  // The first call sends four requests, the mark last; the second stops after three, because the
  // cancel returns before the mark.
  EXPECT_THAT(Targets(), ElementsAre(kEditor, kStatus, kProps, Mark(copy), kEditor, kStatus, kProps));
}

TEST_F(CheckOutTest, StoredCopiesAndBusySessionsSendNothing) {
  session().modeFlags = 0;
  std::string local;
  // The folder name is what makes this a stored copy; the refusal comes before any request.
  EXPECT_EQ(CheckOutAndGet(session(), LocateFile(session(), "/srv/A/_qxsDocCtrl/", "part.prt"), &local), E_FAIL);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text,
            "Unable to Check Out old revision. If you would like to edit this file please try "
            "again with the most recent revision.");
  // MB_OK is zero, so the style passed equals the icon flag alone.
  EXPECT_EQ(ui.boxes[0].style, MB_ICONEXCLAMATION);
  // Set by hand in place of a running transfer.
  session().busy = true;
  EXPECT_EQ(CheckOut(&local), E_FAIL);
  session().busy = false;
  EXPECT_THAT(Targets(), IsEmpty());
  EXPECT_TRUE(Errors().empty());
}

TEST_F(CheckOutTest, RefusedMarkRecordsTheServersTextOrItsOwn) {
  for (const char* answer : {"ERROR: locked by bob", "no"}) {
    vault.On("/SILTMARSH/ui/checkout.asp").WithQuery("action", "checkout").Answer(answer);
    std::string local = copy;
    EXPECT_EQ(MarkCheckedOut(session(), LocateFile(session(), "/srv/Docs/", "part.prt"), &local), E_FAIL);
  }
  // The newest error comes first: "no" was the second answer, and its replacement text leads the
  // list. A text that starts with "ERROR:" is recorded as the server sent it.
  EXPECT_THAT(Errors(),
              ElementsAre(Pair("", "ERROR: An error occurred while marking the file checked out."),
                          Pair("", "ERROR: locked by bob")));
}

TEST_F(CheckOutTest, UndoMakesOnlyACopyInsideTheWorkingFolderReadOnly) {
  std::string inside = WriteTestFile(copy, "x");
  std::string outside = WriteTestFile(folder + "/elsewhere.prt", "y");
  // The undo succeeds for both locations; they differ only in whether the file turns read-only.
  for (const std::string& location : {outside, inside}) {
    vault.On("/SILTMARSH/ui/getProps.asp").Answer("CheckOutLocation=" + location);
    EXPECT_EQ(UndoCheckOut(session(), LocateFile(session(), "/srv/Docs/", "part.prt")), S_OK);
  }
  EXPECT_TRUE(ReadLocalFileStatus(inside)->readOnly);
  EXPECT_FALSE(ReadLocalFileStatus(outside)->readOnly);
  EXPECT_THAT(Targets(), ElementsAre(kUndo, kProps, kUndo, kProps));

  // An empty answer is not "S_OK", so the undo fails and its own text is recorded.
  vault.On("/SILTMARSH/ui/checkout.asp").WithQuery("action", "undo").Answer("");
  EXPECT_EQ(UndoCheckOut(session(), LocateFile(session(), "/srv/Docs/", "part.prt")), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("", "ERROR: Failed to Undo Checkout.")));
}

TEST_F(CheckOutTest, LocationUpdateIgnoresTheAnswer) {
  vault.On("/SILTMARSH/ui/checkout.asp").WithQuery("action", "location").Answer("whatever");
  EXPECT_EQ(UpdateCheckOutLocation(session(), LocateFile(session(), "/srv/Docs/", "part.prt"), copy), S_OK);
  EXPECT_THAT(Targets(), ElementsAre("/SILTMARSH/ui/checkout.asp?filename=part.prt&path=/Docs/"
                                     "&action=location&location=" + copy + "&machineName=" +
                                     ComputerName()));
  // A request that cannot be issued is the one way this function fails.
  EXPECT_EQ(UpdateCheckOutLocation(session(), LocateFile(session(), "/down/Docs/", "part.prt"), copy), E_FAIL);
}

}  // namespace
}  // namespace dovetail
