// NewItem, Delete, Rollback, Move and Rename against the scripted vault
// through the real transfer client, and against the fake client for a failed
// call that leaves no error behind.
#include "queries/namespace_operations.h"

#include <gmock/gmock.h>

#include <functional>

#include "core/string_table.h"
#include "platform/automation/variant_description.h"
#include "testing/connected_vault_session.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// The caller owns the new BSTR: it must go into a UniqueVariant or, as in Call, be cleared by
// hand.
VARIANT Text(const std::string& text) { return MakeBstrVariant(text); }

// Lets the tests call the component's interface with plain strings, so argument handling and the
// busy check are covered along with the operations themselves.
class NamespaceVault : public ConnectedVaultSession {
 protected:
  // Runs `call` with owned string arguments and frees them afterwards.
  HRESULT Call(const std::function<HRESULT(const std::vector<VARIANT>&)>& call,
               std::vector<std::string> texts) {
    std::vector<VARIANT> args;
    // The order of the texts is the order of the arguments: the first becomes a[0], which the
    // wrappers below pass as the path.
    for (const std::string& t : texts) args.push_back(Text(t));
    // The result is kept in a local because the arguments may be freed only after the call has
    // used them.
    HRESULT hr = call(args);
    for (VARIANT& a : args) VariantClear(&a);
    return hr;
  }
  HRESULT Delete(const std::string& path, const std::string& name) {
    return Call([&](const auto& a) { return object->Delete(a[0], a[1]); }, {path, name});
  }
  HRESULT Rollback(const std::string& path, const std::string& name) {
    return Call([&](const auto& a) { return object->Rollback(a[0], a[1]); }, {path, name});
  }
  HRESULT Move(const std::string& path, const std::string& name, const std::string& newPath,
               const std::string& newName) {
    return Call([&](const auto& a) { return object->Move(a[0], a[1], a[2], a[3]); },
                {path, name, newPath, newName});
  }
  HRESULT Rename(const std::string& path, const std::string& name, const std::string& newPath,
                 const std::string& newName) {
    return Call([&](const auto& a) { return object->Rename(a[0], a[1], a[2], a[3]); },
                {path, name, newPath, newName});
  }
  // `name` carries the folder name in and the page's answer out, so the caller keeps ownership and
  // can look at it afterwards. `kind` is an int so that values other than FOLDER can be tried.
  HRESULT NewItem(const std::string& path, VARIANT* name, int kind = FOLDER) {
    UniqueVariant parent(Text(path));
    return object->NewItem(*parent, name, static_cast<ENewItem>(kind));
  }
};

TEST_F(NamespaceVault, NewItemCreatesTheFolderAndReturnsTheAnswer) {
  vault.On("/SILTMARSH/ui/newItem.asp").Answer("S_OK /Projects/New A");
  // The space and the "#" need escaping: "New A#1" must arrive as "New%20A%231", since a bare "#"
  // would end the query and start a fragment.
  UniqueVariant name(Text("New A#1"));
  EXPECT_EQ(NewItem("srv/Projects", name.get()), S_OK);
  // The answer replaces the name in the same VARIANT.
  EXPECT_EQ(DescribeVariant(*name), "VT_BSTR \"S_OK /Projects/New A\"");
  EXPECT_THAT(Targets(), ElementsAre("/SILTMARSH/ui/newItem.asp?path=/Projects&filename=New%20A%231"
                                     "&newItemType=folder"));
}

TEST_F(NamespaceVault, NewItemRefusals) {
  vault.On("/SILTMARSH/ui/newItem.asp").Answer("ERROR: no rights");
  UniqueVariant name(Text("A"));
  for (int kind : {0, 2, -1}) {  // not a folder: nothing to do
    EXPECT_EQ(NewItem("srv/P", name.get(), kind), S_OK);
    // The kind is looked at before the arguments, so an integer path and even a null name still
    // give S_OK.
    EXPECT_EQ(object->NewItem(MakeI4Variant(1), nullptr, static_cast<ENewItem>(kind)), S_OK);
  }
  EXPECT_EQ(DescribeVariant(*name), "VT_BSTR \"A\"");
  UniqueVariant empty;
  // A name that is not text, a path that is not text and a null name are each refused before a
  // request is made. Delete treats such arguments differently and reads them as empty text.
  EXPECT_EQ(NewItem("srv/P", empty.get()), E_FAIL);
  EXPECT_EQ(object->NewItem(MakeI4Variant(1), name.get(), FOLDER), E_FAIL);
  EXPECT_EQ(NewItem("srv/P", nullptr), E_POINTER);
  // Checked before the last call, because that one does reach the page and meets its error text.
  EXPECT_THAT(Targets(), IsEmpty());
  EXPECT_THAT(Errors(), IsEmpty());

  EXPECT_EQ(NewItem("srv/P", name.get()), E_FAIL);
  // A failed creation leaves the caller's name as it was.
  EXPECT_EQ(DescribeVariant(*name), "VT_BSTR \"A\"");
  EXPECT_THAT(Errors(), ElementsAre(Pair("", "ERROR: no rights")));
}

// Delete and Rollback: the check, the page's own question, then the act.
TEST_F(NamespaceVault, DeleteAndRollbackAskThePagesQuestionFirst) {
  struct Case {
    const char* what;
    bool headless;
    // The buttons that the test's user interface gives back, one for each box; a headless row
    // needs none.
    std::deque<int> buttons;
    const char* checkAnswer;
    const char* actAnswer;
    HRESULT hr;
    // Whether the second request, the one that changes the vault, is expected to go out.
    bool acted;
    std::vector<std::pair<std::string, std::string>> errors;
  } cases[] = {
      {"yes", false, {IDYES}, "Delete part.prt?", "S_OK", S_OK, true, {}},
      {"no", false, {IDNO}, "Delete part.prt?", "S_OK", S_FALSE, false, {}},
      {"box closed", false, {IDCANCEL}, "Delete part.prt?", "S_OK", S_FALSE, false, {}},
      {"headless", true, {}, "Delete part.prt?", "S_OK", S_OK, true, {}},
      {"act answers nothing", true, {}, "Delete part.prt?", "", S_OK, true, {}},
      {"check refused",
       false,
       {IDYES},
       "ERROR: locked",
       "S_OK",
       E_FAIL,
       false,
       {{"", "ERROR: locked"}}},
      {"act refused", true, {}, "sure?", "ERROR:gone", E_FAIL, true, {{"", "ERROR:gone"}}},
  };
  // Delete and rollback must behave alike and differ only in page and action, so each row runs for
  // both. Closing the box counts as No, because only IDYES goes on, and an act that answers
  // nothing still counts as done.
  for (bool rollback : {false, true}) {
    const std::string page = rollback ? "/SILTMARSH/ui/rollback.asp" : "/SILTMARSH/ui/delete.asp";
    const std::string act = rollback ? "rollback" : "delete";
    const std::string base = page + "?path=/Projects/A&filename=a%20b.prt&action=";
    for (const Case& c : cases) {
      // The check and the act go to the same page, so their answers are told apart by the action
      // in the query.
      vault.On(page).WithQuery("action", "check").Answer(c.checkAnswer);
      vault.On(page).WithQuery("action", act).Answer(c.actAnswer);
      session().modeFlags = c.headless ? HEADLESS : DIRECT_MODE;
      ui.buttonAnswers = c.buttons;
      // Boxes add up over the rows and would spoil the count below if they were not cleared.
      ui.boxes.clear();
      std::size_t before = Targets().size();

      HRESULT hr =
          rollback ? Rollback("srv/Projects/A", "a b.prt") : Delete("srv/Projects/A", "a b.prt");
      EXPECT_EQ(hr, c.hr) << c.what << " " << act;
      std::vector<std::string> sent = Targets();
      // Removes the requests of earlier rows, so that only those of this call are compared.
      sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
      std::vector<std::string> expected = {base + "check"};
      if (c.acted) expected.push_back(base + act);
      EXPECT_EQ(sent, expected) << c.what << " " << act;
      // No box is expected for an error text: the check has then already failed, and the user must
      // not be asked to confirm it. The "check refused" row has a Yes ready, which must stay
      // unused.
      bool asked = !c.headless && !IsErrorText(c.checkAnswer);
      ASSERT_EQ(ui.boxes.size(), asked ? 1u : 0u) << c.what;
      if (asked) {
        EXPECT_EQ(ui.boxes[0].text, c.checkAnswer);
        EXPECT_EQ(ui.boxes[0].caption, "SiltMarsh");
        // 0x24 is MB_YESNO (0x04) together with MB_ICONQUESTION (0x20).
        EXPECT_EQ(ui.boxes[0].style, 0x24u);
      }
      EXPECT_EQ(Errors(), c.errors) << c.what << " " << act;
    }
  }
}

TEST_F(NamespaceVault, MoveSendsTheDestinationWithoutItsServer) {
  // Move does not look for "S_OK"; a text that is not an error text counts as success.
  vault.On("/SILTMARSH/ui/Move.asp").Answer("anything");
  // The first "/" of "otherserver/B/C" is at position 11, so "/B/C" is sent. The "B" of the next
  // call has no "/" and goes out whole.
  EXPECT_EQ(Move("srv/A", "a.prt", "otherserver/B/C", "b&c.prt"), S_OK);
  EXPECT_EQ(Move("srv/A", "a.prt", "B", "a.prt"), S_OK);
  EXPECT_THAT(
      Targets(),
      ElementsAre("/SILTMARSH/ui/Move.asp?path=/A&filename=a.prt&destPath=/B/C"
                  "&destFilename=b%26c.prt",
                  "/SILTMARSH/ui/Move.asp?path=/A&filename=a.prt&destPath=B&destFilename=a.prt"));
  vault.On("/SILTMARSH/ui/Move.asp").Answer("ERROR: target is locked");
  EXPECT_EQ(Move("srv/A", "a.prt", "srv/B", "a.prt"), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("", "ERROR: target is locked")));
}

TEST_F(NamespaceVault, RenameChecksTheDestinationFirst) {
  // The start that every expected rename request shares; the source stays the same in all rows.
  const std::string renameA = "/SILTMARSH/ui/Rename.asp?path=/A&filename=a.prt";
  struct Case {
    const char* what;
    const char* newPath;
    const char* newName;
    const char* existAnswer;
    HRESULT hr;
    // Two requests when the rename goes ahead, only the first when the existence check stops it.
    std::vector<std::string> targets;
    std::vector<std::pair<std::string, std::string>> errors;
  } cases[] = {
      {"free name",
       "srv/B",
       "b.prt",
       "S_FALSE",
       S_OK,
       {"/SILTMARSH/ui/checkin.asp?path=/B&filename=b.prt&action=exist",
        renameA + "&destPath=/B&destFilename=b.prt"},
       {}},
      {"only the case changes",
       "SRV/a",
       "A.PRT",
       "S_OK",
       S_OK,
       {"/SILTMARSH/ui/checkin.asp?path=/a&filename=A.PRT&action=exist",
        renameA + "&destPath=/a&destFilename=A.PRT"},
       {}},
      {"another file has the name",
       "srv/A",
       "b.prt",
       "S_OK",
       E_FAIL,
       {"/SILTMARSH/ui/checkin.asp?path=/A&filename=b.prt&action=exist"},
       {{"", "ERROR: A file by this name already exist in this folder."}}},
      {"check refused",
       "srv/A",
       "b.prt",
       "ERROR: no",
       E_FAIL,
       {"/SILTMARSH/ui/checkin.asp?path=/A&filename=b.prt&action=exist"},
       {{"", "ERROR: no"}}},
      {"check answers nothing",
       "srv/A",
       "b.prt",
       "",
       S_OK,
       {"/SILTMARSH/ui/checkin.asp?path=/A&filename=b.prt&action=exist",
        renameA + "&destPath=/A&destFilename=b.prt"},
       {}},
  };
  // Scripted once for all rows, since only the existence answer changes between them.
  vault.On("/SILTMARSH/ui/Rename.asp").Answer("S_OK");
  for (const Case& c : cases) {
    vault.On("/SILTMARSH/ui/checkin.asp").Answer(c.existAnswer);
    std::size_t before = Targets().size();
    // In the case-only row "SRV/a" and "A.PRT" equal "srv/A" and "a.prt" without regard to case,
    // so the existing file is the source itself and the rename goes on. A check without an answer
    // does not stop it either.
    EXPECT_EQ(Rename("srv/A", "a.prt", c.newPath, c.newName), c.hr) << c.what;
    std::vector<std::string> sent = Targets();
    sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(sent, c.targets) << c.what;
    EXPECT_EQ(Errors(), c.errors) << c.what;
  }
  vault.On("/SILTMARSH/ui/checkin.asp").Answer("S_FALSE");
  // Now the check passes and the rename itself is refused, so the error comes from the second
  // request.
  vault.On("/SILTMARSH/ui/Rename.asp").Answer("ERROR: cannot");
  EXPECT_EQ(Rename("srv/A", "a.prt", "srv/A", "c.prt"), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("", "ERROR: cannot")));
}

// The failure rows every operation shares: a busy session, and a refused
// connection, explained by the client's own error.
TEST_F(NamespaceVault, BusyAndRefusedConnection) {
  UniqueVariant name(Text("N"));
  // Each entry takes only the source path, so one loop can run all five against a busy session and
  // against the refusing server "down".
  std::vector<std::pair<const char*, std::function<HRESULT(const std::string&)>>> operations = {
      {"NewItem", [&](const std::string& p) { return NewItem(p, name.get()); }},
      {"Delete", [&](const std::string& p) { return Delete(p, "a.prt"); }},
      {"Rollback", [&](const std::string& p) { return Rollback(p, "a.prt"); }},
      {"Move", [&](const std::string& p) { return Move(p, "a.prt", "srv/B", "a.prt"); }},
      {"Rename", [&](const std::string& p) { return Rename(p, "a.prt", "srv/B", "b.prt"); }},
  };
  for (const auto& [what, run] : operations) {
    session().busy = true;
    // Planted so that the empty list after the call shows that a refused call clears earlier
    // errors.
    RecordIfError(session(), "ERROR: earlier", 1);
    EXPECT_EQ(run("srv/A"), E_FAIL) << what;
    EXPECT_THAT(Errors(), IsEmpty()) << what;
    // Must be reset here, or the next call would be refused as busy and never try the connection.
    session().busy = false;

    EXPECT_EQ(run("down/A"), E_FAIL) << what;
    auto errors = Errors();
    // One entry, the client's own, and the ASSERT guards the access to it.
    ASSERT_EQ(errors.size(), 1u) << what;
    EXPECT_EQ(errors[0].first, std::to_string(kTransferErrorCannotConnect)) << what;
  }
  EXPECT_THAT(Targets(), IsEmpty());
  // Neither refusal of NewItem touched the name, which all rounds share.
  EXPECT_EQ(DescribeVariant(*name), "VT_BSTR \"N\"");
}

class NamespaceFake : public SessionFixture {
 protected:
  NamespaceFake() {
    UseFakeClient();
    session().scheme = "http";
    // Headless, so Delete sends its requests without waiting for an answer to a box.
    session().modeFlags = HEADLESS;
  }
};

// A failed call without client errors records nothing in their place.
TEST_F(NamespaceFake, FailedCallWithoutClientErrorsLeavesTheListEmpty) {
  UniqueVariant path(Text("srv/A")), name(Text("a.prt"));
  client.replies = {FakeTransferClient::Failure()};
  EXPECT_EQ(object->Delete(*path, *name), E_FAIL);
  UniqueVariant number, description;
  // S_FALSE is how GetLastError says that the list is empty. GetInfo differs here and records a
  // connect text of its own.
  EXPECT_EQ(object->GetLastError(number.get(), description.get()), S_FALSE);
  client.replies = {FakeTransferClient::Failure()};
  // The destination is the source itself, which would be allowed; the call fails because the
  // existence check gets no reply.
  EXPECT_EQ(object->Rename(*path, *name, *path, *name), E_FAIL);
  EXPECT_THAT(Errors(), IsEmpty());
  // One request for each operation: after a failed first step the delete or the rename is not
  // sent.
  EXPECT_THAT(
      client.requests,
      ElementsAre("http://srv/SILTMARSH/ui/delete.asp?path=/A&filename=a.prt&action=check",
                  "http://srv/SILTMARSH/ui/checkin.asp?path=/A&filename=a.prt&action=exist"));
}

// Arguments that are not strings count as empty text.
TEST_F(NamespaceFake, OtherArgumentTypesCountAsEmptyText) {
  // Two replies, because a headless delete sends the check and then the act.
  client.replies = {FakeTransferClient::Answer(""), FakeTransferClient::Answer("")};
  EXPECT_EQ(object->Delete(MakeI4Variant(3), MissingArgument()), S_OK);
  // The empty path leaves the host blank and the folder as "/", and the file name is empty too.
  EXPECT_THAT(client.requests,
              ElementsAre("http:///SILTMARSH/ui/delete.asp?path=/&filename=&action=check",
                          "http:///SILTMARSH/ui/delete.asp?path=/&filename=&action=delete"));
}

}  // namespace
}  // namespace dovetail
