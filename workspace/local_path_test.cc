/*
 * Checks name vetting, path derivation, stored-copy naming and check-out locations. The fixture
 * tests map one server folder to a work folder below the fixture's own folder, then compare
 * results such as the HRESULT, the output path, the recorded errors and the folder dialogs shown.
 * Output paths start as "untouched" so that a write on failure shows up.
 */
#include "workspace/local_path.h"

#include <gmock/gmock.h>

#include "testing/session_fixture.h"
#include "workspace/working_folders.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(LocalNameTest, RefusesNamesThatLeaveOrCannotBeAFolderEntry) {
  for (const char* name : {"part.prt", "a b", "..x", "x..", ".hidden", "part#2.prt", "Ä.prt"}) {
    EXPECT_TRUE(IsSafeLocalName(name)) << name;
  }
  // The explicit length 3 keeps the NUL inside the string; built from the literal alone it would
  // end at "a" and be accepted.
  for (std::string name : std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "C:",
                                                   "c:part.prt", "a\tb", std::string("a\0b", 3),
                                                   "x\x7F"}) {
    EXPECT_FALSE(IsSafeLocalName(name)) << name;
  }
}

class DeriveLocalPathTest : public SessionFixture {
 protected:
  DeriveLocalPathTest() {
    // work is already set here, because default member initialisers run before the constructor
    // body.
    SetWorkingFolder(session().host.registry, "srv\\Projects", work);
  }
  std::string work = folder + "/work";
};

TEST_F(DeriveLocalPathTest, JoinsTheNameUnderTheWorkingFolder) {
  std::string path = "untouched";
  EXPECT_EQ(DeriveLocalPath(session(), "/srv/Projects/A/", "part.prt", false, &path), S_OK);
  // Only srv\Projects is mapped, so the remainder A is carried over below the work folder.
  EXPECT_EQ(path, work + "/A/part.prt");
  EXPECT_TRUE(session().errorList.empty());
}

TEST_F(DeriveLocalPathTest, RefusesServerNamesThatWouldLeaveTheFolder) {
  struct Case {
    const char* folder;
    const char* name;
  } cases[] = {
      {"/srv/Projects/A/", "../../outside.prt"}, {"/srv/Projects/A/", ".."},
      {"/srv/Projects/../../x/", "part.prt"},    {"/srv/Projects/A/", "C:boot.ini"},
      {"/srv/Projects/A/", ""},                  {"/srv/Projects/A\x01/", "part.prt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + c.name);
    std::string path = "untouched";
    EXPECT_EQ(DeriveLocalPath(session(), c.folder, c.name, false, &path), E_ACCESSDENIED);
    EXPECT_EQ(path, "untouched");
    // ASSERT ends the test on a mismatch, since front() below needs an entry; Clear at the end of
    // each pass keeps the expected count at one.
    ASSERT_EQ(session().errorList.size(), 1u);
    EXPECT_EQ(session().errorList.front().number, 0);
    EXPECT_THAT(session().errorList.front().description, HasSubstr("ERROR: "));
    session().errorList.Clear();
  }
  EXPECT_THAT(ui.folderDialogs, IsEmpty()) << "a refused name asks nothing";
}

TEST_F(DeriveLocalPathTest, DeclinedFolderQuestionGivesNoPath) {
  session().modeFlags = 0;  // questions may be asked
  // The single nullopt plays a user who declines, which must come back as E_ABORT without an error
  // entry; UsableLocalPath is the one that adds the text.
  ui.folderAnswers = {std::nullopt};
  std::string path = "untouched";
  EXPECT_EQ(DeriveLocalPath(session(), "/other/B/", "part.prt", true, &path), E_ABORT);
  EXPECT_EQ(path, "untouched");
  EXPECT_EQ(ui.folderDialogs.size(), 1u);
  EXPECT_TRUE(session().errorList.empty());
}

TEST(StoredCopyTest, NamesTheFileAndFolderItBelongsTo) {
  EXPECT_EQ(OwnerFileName("part.prt.!!^preview-sm^!!.jpg"), "part.prt");
  EXPECT_EQ(OwnerFileName(".!!x"), ".!!x");
  EXPECT_EQ(OwnerFolder("/srv1/Projects/_qxsDocCtrl/"), "/srv1/Projects/");
  EXPECT_EQ(OwnerFolder("/srv1/Projects/_QXSDOCCTRL/"), "/srv1/Projects/");
  EXPECT_TRUE(IsStoredCopy("/srv1/A/_qxsDocCtrl/", "part.prt"));
  EXPECT_TRUE(IsStoredCopy("/srv1/A/", "part.prt.!!1"));
  EXPECT_FALSE(IsStoredCopy("/srv1/A/", "part.prt"));
  EXPECT_FALSE(IsStoredCopy("/srv1/A/_QXSDOCCTRL/", "part.prt")) << "the exact case only";
}

TEST_F(DeriveLocalPathTest, CheckOutLocationIsUsedOnlyInsideAWorkingFolder) {
  EXPECT_TRUE(IsAcceptableCheckOutLocation(session(), work + "/A/part.prt"));
  // In order: not absolute, outside the mapping, a ".." component, empty, and no folder left
  // before the last '/'.
  for (const std::string& location :
       std::vector<std::string>{"relative/part.prt", folder + "/elsewhere/part.prt",
                                work + "/../part.prt", "", "/part.prt"}) {
    EXPECT_FALSE(IsAcceptableCheckOutLocation(session(), location)) << location;
  }
}

}  // namespace
}  // namespace dovetail
