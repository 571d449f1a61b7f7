// CHECKIN and CheckInEx: refusals, the choice between adding and checking
// in, the name and identity questions, and the hook's action group.
#include <gmock/gmock.h>

#include "checkin/testing/checkin_vault_fixture.h"
#include "core/string_table.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

// Drives CHECKIN and CheckInEx against a scripted vault and judges the calls by their HRESULT, the
// error list and the ordered request targets. A test sets the vault's answers before it makes a
// call, and a later answer for the same page and query replaces the earlier one. Targets pile up
// over the calls of one test, while the error checks expect just the latest call's entries. Which
// target comes first or second shows the path taken: name question, identity question, or straight
// on to the upload steps.
const char kExistA[] = "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=a.prt&action=exist";

class CheckInCoreTest : public CheckInVault {
 protected:
  void SetUp() override {
    // The base fixture is set up before the vault is scripted. Answers that a test body sets come
    // later still and so override the scripted ones.
    CheckInVault::SetUp();
    ScriptVault();
  }
  // An absent action document gives an empty string, so a hook that gathered nothing shows as a
  // failed comparison and not as a null dereference.
  std::string Group() { return object->actions().actionDocument ? object->actions().actionDocument->Xml() : ""; }
};

TEST_F(CheckInCoreTest, PagesTheServerWouldRunAreRefusedBeforeAnyRequest) {
  // Upper case and trailing dots or spaces must not hide the extension: Windows drops such
  // trailing characters, so "shell.asp. " would land there as shell.asp. One bad name is enough,
  // local or vault, as "shell.asp. " going to x.prt and ok.prt going to shell.asp show. The last
  // case is a folder, whose own name counts too.
  struct Case {
    std::string local;
    std::string server;
    int options;
  } cases[] = {
      {WriteLocal("default.ASP", "x"), "/srv/docs/default.ASP", CHECKIN},
      {WriteLocal("shell.asp. ", "x"), "/srv/docs/x.prt", ADDFILE},
      {WriteLocal("ok.prt", "x"), "/srv/docs/shell.asp", CHECKIN},  // the vault name counts too
      {WriteLocal("ok.txt", "x"), "/srv/docs/Global.asa..", CHECKINADD},
      {work + "/site.asa", "/srv/docs/", ADDFILE | DIRECTORY},
  };
  // The case table holds just the path text, so the folder can still be made here, before the loop
  // uses it.
  std::filesystem::create_directories(work + "/site.asa");
  for (const Case& c : cases) {
    EXPECT_EQ(CheckIn(c.local, c.server, c.options), E_FAIL) << c.local;
    EXPECT_THAT(Errors(), ElementsAre(Pair("8112", LoadText(kTextCannotUploadPages)))) << c.local;
  }
  // The name questions come first; nothing reaches the upload steps.
  for (const std::string& target : Targets()) EXPECT_THAT(target, HasSubstr("action=exist"));
}

TEST_F(CheckInCoreTest, OptionsWithoutAnActionFailSilently) {
  std::string local = WriteLocal("a.prt", "x");
  // These bits modify an action but choose none. The int{} gives the list a single element type; a
  // bare enum value among ints would not compile.
  for (int options : {0, int{KEEPCHECKEDOUT}, DELETE_ON_UPLOAD | DIRECTORY}) {
    EXPECT_EQ(CheckIn(local, "/srv/docs/a.prt", options), E_FAIL);
  }
  // A number in place of the server path fails the same way as a missing action: E_FAIL with no
  // entry.
  UniqueVariant local2(MakeBstrVariant(local)), number(MakeI4Variant(5)), none;
  EXPECT_EQ(object->CHECKIN(*local2, *number, *none, CHECKIN, *none, *none), E_FAIL);
  // A call on a busy session fails without an entry. The flag is cleared so that the next call
  // gets as far as its null out-pointer and answers E_POINTER.
  session().busy = true;
  EXPECT_EQ(CheckIn(local, "/srv/docs/a.prt", CHECKIN), E_FAIL);
  session().busy = false;
  EXPECT_EQ(object->CheckInEx(*local2, *local2, *none, CHECKIN, nullptr, *none), E_POINTER);
  // Targets accumulate, so this one check covers the calls above together.
  EXPECT_THAT(Targets(), IsEmpty());
  EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(CheckInCoreTest, CheckInWinsAndAsksNeitherNameNorIdentity) {
  std::string local = WriteLocal("a.prt", "x");
  // With all three action bits set, CHECKIN decides. The identity is passed so that a GUIDexist
  // request would appear if the adding path were taken.
  EXPECT_EQ(CheckIn(local, "/srv/docs/a.prt", CHECKIN | ADDFILE | CHECKINADD, "", "", "{G}"), S_OK);
  // The query leaves out the server part: "/srv/docs/a.prt" is asked for as path /docs/ and
  // filename a.prt.
  EXPECT_EQ(Targets().front(),
            "/SILTMARSH/ui/fileStatus.asp?filename=a.prt&path=/docs/&action=CRC");
  for (const std::string& target : Targets()) {
    EXPECT_THAT(target, ::testing::Not(HasSubstr("action=exist")));
    EXPECT_THAT(target, ::testing::Not(HasSubstr("GUIDexist")));
  }
}

TEST_F(CheckInCoreTest, AddFileRefusesATakenName) {
  std::string local = WriteLocal("part.prt.7", "x");
  // "S_OK" to the exist question means the name is taken. Question and error text both use the
  // name without its copy number, so part.prt.7 is looked up as part.prt.
  vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "exist").Answer("S_OK");
  EXPECT_EQ(CheckIn(local, "/srv/docs/part.prt.7", ADDFILE), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("8112", FormatText(kTextNameExistsOnServer, "part.prt"))));
  // An "ERROR:" answer leaves open whether the name is free, so the add is refused with the
  // server's own text as the reason.
  vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "exist").Answer("ERROR: denied");
  EXPECT_EQ(CheckIn(local, "/srv/docs/part.prt.7", ADDFILE), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("8112", "ERROR: denied")));
  EXPECT_THAT(Targets(),
              ElementsAre("/SILTMARSH/ui/checkin.asp?path=/docs/&filename=part.prt&action=exist",
                          "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=part.prt&action=exist"));
}

TEST_F(CheckInCoreTest, CheckInAddTakesAnErrorAnswerAsTaken) {
  // The same answer that refuses an ADDFILE sends CHECKINADD down the check-in path.
  vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "exist").Answer("ERROR: denied");
  EXPECT_EQ(CheckIn(WriteLocal("a.prt", "x"), "/srv/docs/a.prt", CHECKINADD, "", "", "{G}"), S_OK);
  // Index 0 is the name question. Adding would have asked about {G} next, so a file status request
  // here proves that checking in was chosen.
  EXPECT_EQ(Targets()[1], "/SILTMARSH/ui/fileStatus.asp?filename=a.prt&path=/docs/&action=CRC");
}

TEST_F(CheckInCoreTest, IdentityQuestionRefusesKnownAndUnclearIdentities) {
  // The error number depends on answer and extension: a known identity gives 8110 for .bws in
  // either case and 8111 for .txt, silence gives 2118, and an "ERROR:" answer gives 8113 with the
  // server's text.
  struct Case {
    std::string name;
    std::string answer;  // "" for no answer at all
    std::string number;
    std::string text;
  } cases[] = {
      {"x.bws", "S_TRUE", "8110", LoadText(kTextDuplicateIdentityCad)},
      {"x.BWS", "S_TRUE", "8110", LoadText(kTextDuplicateIdentityCad)},
      {"x.txt", "S_TRUE", "8111", LoadText(kTextDuplicateIdentity)},
      {"x.txt", "", "2118", LoadText(kTextIdentityNoValidResponse)},
      {"x.txt", "ERROR: index offline", "8113", "ERROR: index offline"},
  };
  for (const Case& c : cases) {
    vault.On("/SILTMARSH/brenlowsearch/GUIDexist.asp").Answer(c.answer);
    EXPECT_EQ(CheckIn(WriteLocal(c.name, "x"), "/srv/docs/" + c.name, ADDFILE, "", "", "{G}"),
              E_FAIL)
        << c.name << " " << c.answer;
    EXPECT_THAT(Errors(), ElementsAre(Pair(c.number, c.text))) << c.name << " " << c.answer;
  }
  // Only the two questions may have been sent over all the cases; a space check or a PUT here
  // would mean that an upload began before the identity was settled.
  for (const std::string& target : Targets()) {
    EXPECT_THAT(target, ::testing::AnyOf(HasSubstr("action=exist"), HasSubstr("GUIDexist")));
  }
}

TEST_F(CheckInCoreTest, UnreachableServerLeavesTheClientsErrors) {
  EXPECT_EQ(CheckIn(WriteLocal("a.prt", "x"), "/down/docs/a.prt", ADDFILE), E_FAIL);
  std::vector<std::pair<std::string, std::string>> errors = Errors();
  // Stops the test on an empty list, since front() on an empty vector is undefined.
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.front().first, "8112");
}

TEST_F(CheckInCoreTest, EmptyLocalPathComesFromTheWorkingFolder) {
  // Maps the vault folder /srv/docs/ to the test's work folder, so an empty local path for
  // part.prt resolves to part.prt in that folder.
  UniqueVariant server(MakeBstrVariant("/srv/docs/")), local(MakeBstrVariant(work));
  ASSERT_EQ(object->SetWorkingFolder(*server, *local), S_OK);
  std::string path = WriteLocal("part.prt", "x");
  std::string version = "V";
  // The server path is given with backslashes and must lead to the same file as one with slashes.
  EXPECT_EQ(CheckInEx("", "\\srv\\docs\\part.prt", CHECKIN, &version), S_OK);
  EXPECT_THAT(Targets(), ::testing::Contains("/ASUserInfoup0815/part.prt"));
  EXPECT_TRUE(IsReadOnly(path));
  EXPECT_EQ(Cached(path, "guid"), "{G1}");
  EXPECT_EQ(version, "V");  // "S_OK" leaves it as it was

  version = "W";
  // The error text quotes the derived path, which shows that the mapping was applied before the
  // file was looked for.
  EXPECT_EQ(CheckInEx("", "/srv/docs/missing.prt", CHECKIN, &version), E_FAIL);
  EXPECT_EQ(version, "W");
  EXPECT_THAT(Errors(), ElementsAre(Pair("2117", LoadText(kTextLocalFileNotFound) + "'" + work +
                                                     "/missing.prt'.")));
}

TEST_F(CheckInCoreTest, OpenHookGathersTheCheckedInFiles) {
  ASSERT_EQ(object->BeginHook(), S_OK);
  // The registration's answer is the revision, so both entries below must carry 4, also the one
  // checked in with the version text "V".
  vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "checkIn").Answer("4");
  EXPECT_EQ(CheckIn(WriteLocal("a.prt.2", "x"), "/srv/docs/a.prt.2", CHECKIN), S_OK);
  // The server path ends with "/", so the name comes from the local file and loses its copy
  // number: b.prt.2 is recorded as b.prt. The call before names a.prt.2 itself and keeps it.
  EXPECT_EQ(CheckIn(WriteLocal("b.prt.2", "x"), "/srv/docs/", CHECKIN, "V"), S_OK);
  EXPECT_EQ(
      Group(),
      "<DocGroup><default ID=\"0\">"
      "<ci type=\"file\"><name>a.prt.2</name><vpath>/srv/docs/</vpath><guid/><rev>4</rev></ci>"
      "<ci type=\"file\"><name>b.prt</name><vpath>/srv/docs/</vpath><guid/><rev>4</rev></ci>"
      "</default></DocGroup>\n");
  // A registration left unanswered stays S_FALSE with the hook's result.
  vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "checkIn").Answer("");
  EXPECT_EQ(CheckIn(WriteLocal("c.prt", "x"), "/srv/docs/c.prt", CHECKIN), S_FALSE);
}

}  // namespace
}  // namespace dovetail
