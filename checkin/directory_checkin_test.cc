// Folder check-ins: the walk's order, its requests, and where it stops.
#include "checkin/directory_checkin.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include "checkin/testing/checkin_vault_fixture.h"
#include "core/string_table.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Checks folder check-ins from the sort order alone up to whole walks over real folders in the
// work directory. The fixture scripts the vault, each walk starts from CheckIn or
// DirectoryCheckIn, and the recorded targets show which folders were created and which files were
// sent, in what order. Local effects such as the read-only flag and the cached identity are
// checked after the walk, because they tell which files were completed before it ended.
TEST(SortForCheckInTest, NumberedCopiesGoByTheirNumber) {
  std::vector<FolderEntry> entries;
  // Covers each level of the sort key. part.prt.9 precedes part.prt.10 because a shorter number is
  // smaller; part.prt.09 and part.prt.9 both count as 9, so the whole name decides and "0" sorts
  // before "9". "txt" is no number, so part.prt.txt is a stem of its own and follows all copies of
  // part.prt.
  for (const char* name : {"part.prt.10", "b", "part.prt.9", "part.prt", "part.prt.txt",
                           "part.prt.1", "a.prt", "part.prt.09", "asm", "part.prt.100"}) {
    entries.push_back({name, {}});
  }
  SortForCheckIn(entries);
  std::vector<std::string> names;
  for (const FolderEntry& e : entries) names.push_back(e.name);
  EXPECT_THAT(names, ElementsAre("a.prt", "asm", "b", "part.prt", "part.prt.1", "part.prt.09",
                                 "part.prt.9", "part.prt.10", "part.prt.100", "part.prt.txt"));
}

class FolderCheckInTest : public CheckInVault {
 protected:
  void SetUp() override {
    CheckInVault::SetUp();
    ScriptVault();
  }
  // The targets of one file's upload into vault folder `path` (after its registration answer).
  static std::vector<std::string> FileSteps(const std::string& path, const std::string& name,
                                            const std::string& bytes) {
    std::string page = "/SILTMARSH/ui/checkin.asp?path=" + path;
    // One file takes five requests in this order: space check, folder preparation, the PUT of its
    // bytes, registration, and the property read that supplies its identity. The revision is fixed
    // to V1, so this fits only check-ins made with that version text.
    return {page + "&action=checkSpace&filesize=" + std::to_string(bytes.size()),
            page + "&filename=" + name + "&action=makeDir", "/ASUserInfoup0815/" + name,
            page + "&filename=" + name + "&incoming=up0815/&action=addFile&location=" +
                "LOCATION&machineName=" + MachineName() + "&revision=V1&return=latestRevNum",
            "/SILTMARSH/ui/getProps.asp?path=" + path + "&filename=" + name};
  }
};

TEST_F(FolderCheckInTest, SubfoldersAreWalkedInOrderAndLinksLeftAlone) {
  vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "addFile").Answer("7");
  WriteLocal("parts/b.prt", "bb");
  WriteLocal("parts/a.prt", "a");
  WriteLocal("parts/asm/x.asm", "xxx");
  // The links point at a file, at the parent folder and at the work folder. Following them would
  // upload a.prt twice or walk in circles.
  ASSERT_EQ(::symlink("a.prt", (work + "/parts/link.prt").c_str()), 0);
  ASSERT_EQ(::symlink("..", (work + "/parts/asm/loop").c_str()), 0);
  ASSERT_EQ(::symlink(work.c_str(), (work + "/parts/up").c_str()), 0);

  EXPECT_EQ(CheckIn(work + "/parts/", "/srv/vault/", ADDFILE | SUB_DIRECTORIES, "V1"), S_OK);
  // Only the folder the caller names gets a name question, because ADDFILE is set; the subfolder
  // asm is created without one.
  std::vector<std::string> expected = {
      "/SILTMARSH/ui/checkin.asp?path=/vault/&filename=parts&action=exist",
      "/SILTMARSH/ui/newItem.asp?path=/vault/&filename=parts&newItemType=folder"};
  auto add = [&](std::vector<std::string> steps) {
    expected.insert(expected.end(), steps.begin(), steps.end());
  };
  add(FileSteps("/vault/parts/", "a.prt", "a"));
  expected.push_back(
      "/SILTMARSH/ui/newItem.asp?path=/vault/parts/&filename=asm&newItemType=folder");
  add(FileSteps("/vault/parts/asm/", "x.asm", "xxx"));
  // b.prt comes after the whole of asm, since files and subfolders share one sorted pass: a.prt,
  // asm, b.prt.
  add(FileSteps("/vault/parts/", "b.prt", "bb"));
  std::vector<std::string> targets = Targets();
  // Each file's location is its own path; compare the rest.
  for (std::string& t : targets) {
    std::size_t at = t.find("&location=");
    // "&location=" is 10 characters long, so the replaced text starts at at + 10 and runs up to
    // "&machineName=".
    if (at != std::string::npos) t.replace(at + 10, t.find("&machineName=") - at - 10, "LOCATION");
  }
  EXPECT_EQ(targets, expected);
  EXPECT_EQ(BodyOf("/ASUserInfoup0815/x.asm"), "PUT xxx");
  EXPECT_EQ(Cached(work + "/parts/asm/x.asm", "guid"), "{G1}");
  EXPECT_TRUE(IsReadOnly(work + "/parts/b.prt"));
  EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(FolderCheckInTest, WithoutSubfoldersOnlyTheFolderItselfIsCheckedIn) {
  WriteLocal("parts/a.prt", "a");
  WriteLocal("parts/asm/x.asm", "xxx");
  EXPECT_EQ(CheckIn(work + "/parts", "/srv/vault/", CHECKIN | DIRECTORY | KEEPCHECKEDOUT), S_OK);
  // Neither a newItem request for asm nor a request for its file may appear.
  for (const std::string& t : Targets())
    EXPECT_THAT(t, ::testing::Not(::testing::HasSubstr("asm")));

  std::filesystem::create_directories(work + "/empty");
  // Targets still holds the first check-in's requests, so the count taken here marks where the
  // second one's begin.
  std::size_t before = Targets().size();
  EXPECT_EQ(CheckIn(work + "/empty", "/srv/vault/", CHECKIN | DIRECTORY), S_OK);
  std::vector<std::string> targets = Targets();
  // An empty folder is still created in the vault, and the walk succeeds with no file request.
  EXPECT_THAT(std::vector<std::string>(targets.begin() + before, targets.end()),
              ElementsAre("/SILTMARSH/ui/newItem.asp?path=/vault/&filename=empty"
                          "&newItemType=folder"));
}

TEST_F(FolderCheckInTest, AFailingFileStopsTheWalk) {
  // Sorted order puts the refused page between two good files, so the test sees both what was done
  // before the failure and what was left undone.
  WriteLocal("parts/a.prt", "a");
  WriteLocal("parts/b.asp", "<% %>");
  WriteLocal("parts/c.prt", "c");
  EXPECT_EQ(CheckIn(work + "/parts", "/srv/vault/", ADDFILE | DIRECTORY), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("8112", LoadText(kTextCannotUploadPages))));
  EXPECT_THAT(Targets(), ::testing::Contains("/ASUserInfoup0815/a.prt"));
  for (const std::string& t : Targets())
    EXPECT_THAT(t, ::testing::Not(::testing::HasSubstr("c.prt")));
  // The walk does not undo earlier work: a.prt stays checked in and read-only, while c.prt was not
  // reached and stays writable.
  EXPECT_TRUE(IsReadOnly(work + "/parts/a.prt"));
  EXPECT_FALSE(IsReadOnly(work + "/parts/c.prt"));
}

TEST_F(FolderCheckInTest, TheWalkEndsAtItsDepthLimit) {
  std::string deep = work + "/d";
  // Adds 256 levels to the first, which makes 257 nested folders. The walk counts from depth 0, so
  // depths 0 to 255 pass and the last folder, at depth 256, is refused.
  for (int level = 1; level < kMaxFolderDepth + 1; ++level) deep += "/d";
  std::filesystem::create_directories(deep);
  EXPECT_EQ(CheckIn(work + "/d", "/srv/vault/", CHECKIN | SUB_DIRECTORIES), E_FAIL);
  std::vector<std::pair<std::string, std::string>> errors = Errors();
  // Only the refused level adds an entry; the levels above it just hand the failure up.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, "2110");
  EXPECT_THAT(errors[0].second, ::testing::HasSubstr("levels deep"));
  // One newItem request for each folder walked. The depth is tested before the vault folder is
  // created, so the refused one adds no request.
  EXPECT_EQ(Targets().size(), static_cast<std::size_t>(kMaxFolderDepth));
}

TEST_F(FolderCheckInTest, MissingOrRootFoldersFail) {
  // Stripping the trailing slashes from "/" leaves nothing, and that fails before any request.
  EXPECT_EQ(DirectoryCheckIn(session(), object->Checkin(), "/srv/vault/", "/",
                             {.action = UploadAction::kCheckIn}),
            E_FAIL);
  EXPECT_THAT(Targets(), IsEmpty());
  EXPECT_EQ(CheckIn(work + "/none", "/srv/vault/", CHECKIN | DIRECTORY), E_FAIL);
  // The vault folder is created before the local one is listed, so a missing local folder still
  // costs this one request.
  EXPECT_THAT(Targets(), ElementsAre("/SILTMARSH/ui/newItem.asp?path=/vault/&filename=none"
                                     "&newItemType=folder"));
  vault.On("/SILTMARSH/ui/newItem.asp").Answer("ERROR: no rights");
  std::filesystem::create_directories(work + "/p");
  EXPECT_EQ(CheckIn(work + "/p", "/srv/vault/", CHECKIN | DIRECTORY), E_FAIL);
  // A refused folder creation ends the walk before the listing and leaves the server's text as an
  // entry without a number.
  EXPECT_THAT(Errors(), ElementsAre(Pair("", "ERROR: no rights")));
}

}  // namespace
}  // namespace dovetail
