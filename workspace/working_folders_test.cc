/*
 * Exercises the working-folder map against a registry held in a scratch folder. Mappings go in
 * through SetWorkingFolder and are read back either as raw keys, which pins down the stored form,
 * or through ResolveLocalFolder and ServerPathFromLocal, which pins down the search for the
 * nearest mapped ancestor. The test framework builds a new fixture object for each test, so no
 * mapping carries over from one test to the next. The prompt tests add a scripted user interface
 * and a store callback that writes to the same registry, so a folder chosen in one call can be
 * found by the next.
 */
#include "workspace/working_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "testing/scratch.h"

namespace dovetail {
namespace {

// The parent of both trees. Tests append "\root" or "\reverse mapping" to it and read the keys
// directly, so that the stored form is checked apart from the lookup functions.
constexpr const char* kWorkingFolders = "Software\\Brenlow\\SILTMARSH\\Working Folders";

// An isolated store, and TEMP, TMP and HOME set for the test and restored after it.
class WorkingFoldersTest : public testing::Test {
 protected:
  // Pairs the result code with the text, so one comparison covers both. Without a prompt no
  // question can be asked, and a missing mapping ends in the temporary folder.
  std::pair<HRESULT, std::string> Resolve(std::string_view server,
                                          const WorkingFolderPrompt* prompt = nullptr) {
    // A marker that no expected value equals: a call that leaves the output alone shows up as a
    // mismatch.
    std::string local = "untouched";
    HRESULT hr = ResolveLocalFolder(registry_, server, &local, prompt);
    return {hr, local};
  }

  // The order of these members matters: they are initialised as declared, folder_ takes its path
  // from scratch_, and registry_ is opened in folder_.
  ScratchFolder scratch_;
  const std::string folder_ = scratch_.path();
  Registry registry_ = Registry::InFolder(folder_);
  // Three different paths, so that a result tells which variable it came from. HOME matters to the
  // prompt tests, where it is the folder the dialog proposes.
  ScopedEnvironment temp_{"TEMP", "/var/temp"};
  ScopedEnvironment tmp_{"TMP", "/var/tmp"};
  ScopedEnvironment home_{"HOME", "/home/user"};
};

TEST_F(WorkingFoldersTest, StoresBothDirectionsInTheirForms) {
  ASSERT_EQ(SetWorkingFolder(registry_, "/main/projects/", "\\home\\user\\work\\"), S_OK);
  EXPECT_EQ(registry_.ReadText(HKEY_CURRENT_USER,
                               std::string(kWorkingFolders) + "\\root\\main\\projects"),
            "/home/user/work");
  // The reverse value keeps the trailing separator that the root key drops: "/main/projects/"
  // becomes the key main\projects but the value "main\projects\".
  EXPECT_EQ(registry_.ReadText(HKEY_CURRENT_USER, std::string(kWorkingFolders) +
                                                      "\\reverse mapping\\home\\user\\work"),
            "main\\projects\\");

  // Other separators and trailing ones name the same keys.
  ASSERT_EQ(SetWorkingFolder(registry_, "\\Main\\projects", "/home/user/work//"), S_OK);
  // Key names match without regard to case. "\Main\projects" reaches the existing key, so there is
  // still one subkey, in its first spelling.
  EXPECT_EQ(registry_.SubkeyNames(HKEY_CURRENT_USER, std::string(kWorkingFolders) + "\\root"),
            std::vector<std::string>{"main"});
  EXPECT_EQ(registry_.SubkeyNames(HKEY_CURRENT_USER,
                                  std::string(kWorkingFolders) + "\\reverse mapping\\home\\user"),
            std::vector<std::string>{"work"});
  // The value, unlike the key name, is replaced by the text of the second call: capital M and no
  // trailing separator.
  EXPECT_EQ(registry_.ReadText(HKEY_CURRENT_USER, std::string(kWorkingFolders) +
                                                      "\\reverse mapping\\home\\user\\work"),
            "Main\\projects");
}

TEST_F(WorkingFoldersTest, ResolvesThroughTheNearestMappedAncestor) {
  ASSERT_EQ(SetWorkingFolder(registry_, "/main", "/work"), S_OK);
  ASSERT_EQ(SetWorkingFolder(registry_, "/main/a", "/data/a"), S_OK);
  // Maps the second level alone. The key "deep" then exists as a parent without a value of its
  // own, which is why "/deep" below counts as not mapped.
  ASSERT_EQ(SetWorkingFolder(registry_, "deep\\x\\", "\\home\\user\\deep\\"), S_OK);
  const struct {
    const char* server;
    HRESULT result;
    const char* local;
  } kCases[] = {
      {"/main", S_OK, "/work/"},
      {"/main/", S_OK, "/work/"},
      {"main", S_OK, "/work/"},
      {"/main/x/y", S_OK, "/work/x/y/"},
      {"\\main\\x\\y\\", S_OK, "/work/x/y/"},
      {"/MAIN/X", S_OK, "/work/X/"},
      {"/main/ab", S_OK, "/work/ab/"},
      {"/main/a/b", S_OK, "/data/a/b/"},
      {"/deep/x/z", S_OK, "/home/user/deep/z/"},
      {"/deep", S_FALSE, "/var/temp"},
      {"/other", S_FALSE, "/var/temp"},
      {"", S_FALSE, "/var/temp"},
      {"/main/../../etc/./x", S_OK, "/work/etc/x/"},
  };
  // Ancestors match by whole names: "/main/ab" is not below "/main/a" and takes "/work" from
  // "/main". Appended names keep the caller's spelling, so "/MAIN/X" gives "/work/X/". In
  // "/main/../../etc/./x" the names left after "main" are "..", "..", "etc", "." and "x"; the dot
  // names are dropped, which leaves "/work/etc/x/".
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.server);
    EXPECT_EQ(Resolve(c.server), std::make_pair(c.result, std::string(c.local)));
  }
}

TEST_F(WorkingFoldersTest, RootTreeKeyMapsTheWholeVaultAndNothingAboveItCounts) {
  // A value above the root tree is not a mapping.
  ASSERT_TRUE(registry_.WriteText(HKEY_CURRENT_USER, kWorkingFolders, "", "/wrong"));
  EXPECT_EQ(Resolve("/x"), std::make_pair(S_FALSE, std::string("/var/temp")));

  // "/" holds no names, so the mapping lands on the root tree's own key, and from then on even an
  // empty server folder resolves.
  ASSERT_EQ(SetWorkingFolder(registry_, "/", "/vault"), S_OK);
  EXPECT_EQ(Resolve("/x/y"), std::make_pair(S_OK, std::string("/vault/x/y/")));
  EXPECT_EQ(Resolve(""), std::make_pair(S_OK, std::string("/vault/")));
}

TEST_F(WorkingFoldersTest, FallbackIsTheTemporaryFolder) {
  ::unsetenv("TEMP");
  // TMP is consulted once TEMP is gone. With both gone the expected value comes from TempFolder()
  // itself, as the test fixes no path for that case.
  EXPECT_EQ(Resolve("/other"), std::make_pair(S_FALSE, std::string("/var/tmp")));
  ::unsetenv("TMP");
  EXPECT_EQ(Resolve("/other"), std::make_pair(S_FALSE, TempFolder()));
}

TEST_F(WorkingFoldersTest, EmptyAndLongValues) {
  // Each turn adds 61 characters, so the loop stops after seven names with 427 characters. The
  // whole value is long while each name stays within the key name limit.
  std::string longFolder;
  while (longFolder.size() < 400) longFolder += "/" + std::string(60, 'l');
  ASSERT_EQ(SetWorkingFolder(registry_, "/long", longFolder), S_OK);
  EXPECT_EQ(Resolve("/long/a"), std::make_pair(S_OK, longFolder + "/a/"));
  EXPECT_EQ(ServerPathFromLocal(registry_, longFolder + "/a"), "long\\a\\");

  // An empty value is no mapping: the parent's applies.
  ASSERT_EQ(SetWorkingFolder(registry_, "/p", "/parent"), S_OK);
  // The key /p/empty now exists with an empty value. The search passes over it and its name joins
  // the appended ones: "/parent" + "empty" + "z".
  ASSERT_EQ(SetWorkingFolder(registry_, "/p/empty", ""), S_OK);
  EXPECT_EQ(Resolve("/p/empty/z"), std::make_pair(S_OK, std::string("/parent/empty/z/")));
}

std::string Repeated(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

// Both trees have five names above the folders' own: 507 more reach the
// registry's limit of 512 levels.
TEST_F(WorkingFoldersTest, FoldersBeyondTheRegistryLimitsWriteNothing) {
  // A line break in a name, a name of 256 characters on either side, and 508 names on either side
  // (5 + 508 = 513 levels) are refused. The last case is far beyond the limit, so depth must not
  // exhaust the stack.
  const struct {
    std::string server, local;
  } kCases[] = {
      {"/main", "/home/two\nlines"},
      {"/" + std::string(256, 'n'), "/x"},
      {"/a", "/" + std::string(256, 'n')},
      {Repeated("/d", 508), "/x"},
      {"/a", Repeated("/d", 508)},
      {Repeated("/d", 100'000), "/x"},
  };
  for (const auto& c : kCases) {
    std::string failure;
    EXPECT_EQ(SetWorkingFolder(registry_, c.server, c.local, &failure), E_INVALIDARG);
    EXPECT_NE(failure, "");
    // No file at all means that neither tree was touched, even where one of the two folders would
    // have made a valid key.
    EXPECT_FALSE(FileExists(registry_.RootFile(HKEY_CURRENT_USER))) << failure;
  }
  // Both limits met exactly: 5 + 507 = 512 levels in the root tree, and a local name of 255
  // characters.
  ASSERT_EQ(SetWorkingFolder(registry_, Repeated("/d", 507), "/" + std::string(255, 'n')), S_OK);
  EXPECT_EQ(Resolve(Repeated("/d", 507)), std::make_pair(S_OK, "/" + std::string(255, 'n') + "/"));
}

TEST_F(WorkingFoldersTest, AnUnusableStoreFailsAndSaysWhy) {
  ASSERT_TRUE(WriteFileAtomically(registry_.RootFile(HKEY_CURRENT_USER), "not a registry\n"));
  std::string failure;
  EXPECT_EQ(SetWorkingFolder(registry_, "/other", "/x", &failure), E_FAIL);
  // The message must lead to the damaged place, so the file's path and the line are looked for;
  // the wording around them is left open.
  EXPECT_NE(failure.find(registry_.RootFile(HKEY_CURRENT_USER) + ": line 1"), std::string::npos)
      << failure;
  // An unreadable store counts as no mapping.
  EXPECT_EQ(Resolve("/other"), std::make_pair(S_FALSE, std::string("/var/temp")));
}

TEST_F(WorkingFoldersTest, ServerPathFromLocalFolder) {
  ASSERT_EQ(SetWorkingFolder(registry_, "/main", "/work"), S_OK);
  // Stored with its trailing separator, while "/main" above is stored without one. Results from
  // either must have exactly one "\" between names.
  ASSERT_EQ(SetWorkingFolder(registry_, "/srv/", "/outer"), S_OK);
  // An empty server folder writes an empty reverse value under the local folder, which is what the
  // two special cases below rely on.
  ASSERT_EQ(SetWorkingFolder(registry_, "", "/outer/inner"), S_OK);
  ASSERT_EQ(SetWorkingFolder(registry_, "", "/lonely"), S_OK);
  const struct {
    const char* local;
    const char* server;
  } kCases[] = {
      {"/work/x/y", "main\\x\\y\\"},
      {"\\work\\x\\y\\", "main\\x\\y\\"},
      {"/WORK/x", "main\\x\\"},
      {"/work", "main\\"},
      {"/outer/z", "srv\\z\\"},
      {"/outer/inner/z", "srv\\inner\\z\\"},  // an empty value defers to the level above
      {"/lonely/z", ""},                      // ... and stays when nothing above is mapped
      {"/elsewhere", "E_NOTFOUND"},
      {"", "E_NOTFOUND"},
  };
  // For "/outer/inner/z" the search climbs past the missing z and the empty inner, then finds
  // "srv\" at outer and appends both names. For "/lonely/z" it ends with the empty value, so the
  // answer is empty text and not "E_NOTFOUND".
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.local);
    EXPECT_EQ(ServerPathFromLocal(registry_, c.local), c.server);
  }
}

class WorkingFolderPromptTest : public WorkingFoldersTest {
 protected:
  WorkingFolderPromptTest() {
    // The prompt points into this fixture, and the callback below captures it too, so both are
    // valid just as long as the fixture lives.
    prompt_.ui = &ui_;
    prompt_.texts = {"Select the Working Folder", "Please select a working folder.",
                     "Select the working folder:"};
    prompt_.notSetText = "Working Folder not set";
    // Records the arguments as they arrive, then stores the mapping as the real object would, so
    // that later lookups find it.
    prompt_.store = [this](const std::string& server, const std::string& chosen) {
      stored_.emplace_back(server, chosen);
      SetWorkingFolder(registry_, server, chosen);
    };
  }

  ScriptedUserInterface ui_;
  WorkingFolderPrompt prompt_;
  std::vector<std::pair<std::string, std::string>> stored_;
};

TEST_F(WorkingFolderPromptTest, ChosenFolderIsStoredAndReturned) {
  ui_.folderAnswers.push_back("\\chosen\\dir");
  // The returned folder is in the kept form with a trailing "/", whereas the callback receives
  // both folders as they were given.
  EXPECT_EQ(Resolve("/srv/f", &prompt_), std::make_pair(S_OK, std::string("/chosen/dir/")));
  ASSERT_EQ(ui_.folderDialogs.size(), 1u);
  EXPECT_EQ(ui_.folderDialogs[0].caption, "Select the Working Folder");
  EXPECT_EQ(ui_.folderDialogs[0].browseTitle, "Select the working folder:");
  EXPECT_EQ(ui_.proposedFolders, std::vector<std::string>{"/home/user"});
  EXPECT_EQ(stored_,
            (std::vector<std::pair<std::string, std::string>>{{"/srv/f", "\\chosen\\dir"}}));

  // Now mapped: the same answer without a question.
  EXPECT_EQ(Resolve("/srv/f", &prompt_), std::make_pair(S_OK, std::string("/chosen/dir/")));
  EXPECT_EQ(Resolve("/srv/f"), std::make_pair(S_OK, std::string("/chosen/dir/")));
  // Still one dialog: the two later calls were answered from the map.
  EXPECT_EQ(ui_.folderDialogs.size(), 1u);
}

TEST_F(WorkingFolderPromptTest, CancelOrNoFolderAborts) {
  // A cancelled dialog and an empty choice, one for each turn of the loop, must end alike.
  ui_.folderAnswers.push_back(std::nullopt);
  ui_.folderAnswers.push_back("");
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(Resolve("/srv/f", &prompt_),
              std::make_pair(E_ABORT, std::string("Working Folder not set")));
  }
  EXPECT_EQ(ui_.folderDialogs.size(), 2u);
  EXPECT_TRUE(stored_.empty());
  // Without a prompt the folder is still unmapped, so the aborted calls left nothing behind.
  EXPECT_EQ(Resolve("/srv/f"), std::make_pair(S_FALSE, std::string("/var/temp")));
}

}  // namespace
}  // namespace dovetail
