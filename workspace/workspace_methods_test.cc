/*
 * Exercises the working-folder calls of the fixture's object through their VARIANT and BSTR forms,
 * comparing result codes, texts and recorded errors. Mappings stored early in a test are what its
 * later lookups resolve, so the order of calls within a test matters. The fixture's folder holds
 * the registry file user.reg, and its ui records each folder dialog and supplies the scripted
 * answers.
 */
#include <gmock/gmock.h>

#include "platform/files.h"
#include "testing/session_fixture.h"

namespace dovetail {
namespace {

class WorkspaceMethods : public SessionFixture {
 protected:
  HRESULT Set(const VARIANT& server, const VARIANT& local) {
    return object->SetWorkingFolder(server, local);
  }
  std::pair<HRESULT, std::string> Get(const std::string& server) {
    UniqueVariant in(MakeBstrVariant(server)), out;
    HRESULT hr = object->GetWorkingFolder(*in, out.get());
    return {hr, out->vt == VT_BSTR ? Utf8FromBstr(out->bstrVal) : "<none>"};
  }
  std::pair<HRESULT, std::string> Ask(const std::string& server, BOOL prompt) {
    UniqueBstr in(server), out;
    HRESULT hr = object->GetWorkingFolder(in.get(), prompt, out.Out());
    return {hr, out.IsNull() ? "<none>" : out.Utf8()};
  }
};

TEST_F(WorkspaceMethods, SetThenResolveBothWays) {
  UniqueVariant server(MakeBstrVariant("/main")), local(MakeBstrVariant("/home/u/work"));
  ASSERT_EQ(Set(*server, *local), S_OK);
  // Only "/main" has a mapping, so a and b are appended to its folder, with a closing "/".
  EXPECT_EQ(Get("/main/a/b"), std::make_pair(S_OK, std::string("/home/u/work/a/b/")));
  EXPECT_EQ(Get("/other"), std::make_pair(S_FALSE, TempFolder()));

  UniqueVariant playpen(MakeBstrVariant("/home/u/work/x/y")), result;
  EXPECT_EQ(object->GetServerPathFromPlaypenPath(*playpen, result.get()), S_OK);
  EXPECT_EQ(Utf8FromBstr(result->bstrVal), "main\\x\\y\\");
  UniqueVariant unmapped(MakeBstrVariant("/elsewhere"));
  // `result` still holds the text of the previous call, which must be replaced. An unmapped folder
  // is reported by the text alone; the code stays S_OK.
  EXPECT_EQ(object->GetServerPathFromPlaypenPath(*unmapped, result.get()), S_OK);
  EXPECT_EQ(Utf8FromBstr(result->bstrVal), "E_NOTFOUND");
}

TEST_F(WorkspaceMethods, SetWantsTwoTexts) {
  UniqueVariant number(MakeI4Variant(3)), local(MakeBstrVariant("/w"));
  EXPECT_EQ(Set(*number, *local), E_FAIL);
  EXPECT_EQ(Set(*local, *number), E_FAIL);
  // No registry file may appear: both arguments have to be checked before anything is written.
  EXPECT_FALSE(FileExists(folder + "/user.reg"));
}

// The registry refuses what it cannot store, and the caller learns why.
TEST_F(WorkspaceMethods, AMappingTheRegistryCannotStoreSaysWhy) {
  std::string deep;
  // Gives 100,000 levels, far beyond the 512 that the expected message names.
  for (int i = 0; i < 100'000; ++i) deep += "/d";
  UniqueVariant server(MakeBstrVariant(deep)), local(MakeBstrVariant("/w"));
  EXPECT_EQ(Set(*server, *local), E_INVALIDARG);
  EXPECT_EQ(Errors(), (std::vector<std::pair<std::string, std::string>>{
                          {"6101", "ERROR: The working folder was not stored: key path deeper "
                                   "than 512 levels"}}));
  EXPECT_FALSE(FileExists(folder + "/user.reg"));

  // With an unreadable store, even a short key path must fail, now with E_FAIL instead of
  // E_INVALIDARG.
  ASSERT_TRUE(WriteFileAtomically(folder + "/user.reg", "garbage\n"));
  UniqueVariant shallow(MakeBstrVariant("/main"));
  EXPECT_EQ(Set(*shallow, *local), E_FAIL);
  std::vector<std::pair<std::string, std::string>> errors = Errors();
  // Exactly one entry: the error from the deep path must not still be listed.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, "6101");
  EXPECT_THAT(errors[0].second, ::testing::HasSubstr(folder + "/user.reg: line 1"));
}

TEST_F(WorkspaceMethods, PromptCancelledChosenAndHeadless) {
  // No answer is scripted yet, which counts as cancelling the dialog.
  EXPECT_EQ(Ask("/main/p", 1), std::make_pair(E_ABORT, std::string("<none>")));
  ASSERT_EQ(ui.folderDialogs.size(), 1u);
  EXPECT_EQ(ui.folderDialogs[0].caption, "Select the Working Folder");
  EXPECT_EQ(ui.folderDialogs[0].prompt,
            "This command cannot be completed without a specified working folder.  Please "
            "select a working folder.");
  EXPECT_EQ(ui.folderDialogs[0].browseTitle, "Select the working folder:");

  // Plants an old error so that the empty list below proves the next successful call cleared it.
  RecordIfError(session(), "ERROR: earlier", 1);
  ui.folderAnswers = {std::string("/home/u/chosen")};
  EXPECT_EQ(Ask("/main/p", 1), std::make_pair(S_OK, std::string("/home/u/chosen/")));
  EXPECT_TRUE(Errors().empty());
  // Resolves without a dialog, which shows that the chosen folder was stored for "/main/p".
  EXPECT_EQ(Get("/main/p/q"), std::make_pair(S_OK, std::string("/home/u/chosen/q/")));

  EXPECT_EQ(Ask("/unmapped", 0), std::make_pair(S_FALSE, TempFolder()));
  session().modeFlags = HEADLESS;
  EXPECT_EQ(Ask("/unmapped", 1), std::make_pair(S_FALSE, TempFolder()));
  // The cancelled and the answered call opened one dialog each; neither "/unmapped" call, with
  // prompt 0 or under HEADLESS, may add a third.
  EXPECT_EQ(ui.folderDialogs.size(), 2u);
}

// A caller may pass one variable as both the folder and the result: the text
// is taken before the result is cleared.
TEST_F(WorkspaceMethods, OneVariableAsArgumentAndResult) {
  UniqueVariant server(MakeBstrVariant("/main")), local(MakeBstrVariant("/home/u/work"));
  ASSERT_EQ(Set(*server, *local), S_OK);
  const std::string tail(200, 'x');
  UniqueVariant both(MakeBstrVariant("/main/" + tail));
  ASSERT_EQ(object->GetWorkingFolder(*both, both.get()), S_OK);
  ASSERT_EQ(both->vt, VT_BSTR);
  EXPECT_EQ(Utf8FromBstr(both->bstrVal), "/home/u/work/" + tail + "/");
  // `both` now carries the local path from the call above, so this maps it back to where it
  // started.
  ASSERT_EQ(object->GetServerPathFromPlaypenPath(*both, both.get()), S_OK);
  ASSERT_EQ(both->vt, VT_BSTR);
  EXPECT_EQ(Utf8FromBstr(both->bstrVal), "main\\" + tail + "\\");
}

// The folder argument is valid in each call, leaving the null result pointer as the only cause for
// E_POINTER.
TEST_F(WorkspaceMethods, NullOutPointers) {
  UniqueVariant server(MakeBstrVariant("/main"));
  EXPECT_EQ(object->GetWorkingFolder(*server, nullptr), E_POINTER);
  EXPECT_EQ(object->GetServerPathFromPlaypenPath(*server, nullptr), E_POINTER);
  EXPECT_EQ(object->GetWorkingFolder(server->bstrVal, 0, nullptr), E_POINTER);
}

}  // namespace
}  // namespace dovetail
