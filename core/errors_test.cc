#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gmock/gmock.h>

#include "core/error_list.h"
#include "core/session_errors.h"
#include "core/string_table.h"
#include "testing/session_fixture.h"
#include "platform/files.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

TEST(ErrorText, ColonAndExactWord) {
  struct Case {
    const char* text;
    bool error;
  } cases[] = {
      {"ERROR: no", true},   {"ERROR:", true},      {"ERROR:2111", true},
      {"Error: no", false},  {" ERROR: no", false}, {"ERRORS: no", false},
      {"ERROR", false},      {"", false},           {"S_OK", false},
      {"ERROR no: x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsErrorText(c.text), c.error) << c.text;
}

class ErrorListTest : public SessionFixture {};

TEST_F(ErrorListTest, NewestFirstAndNumberZeroHasNoNumber) {
  ReportError(session(), "Error: lower case", "fallback", 7);
  ReportError(session(), "ERROR: server says", "fallback", 8);
  EXPECT_EQ(RecordIfError(session(), "S_OK", 9), S_OK);
  EXPECT_EQ(RecordIfError(session(), "ERROR: zero", 0), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("", "ERROR: zero"), Pair("8", "ERROR: server says"),
                                    Pair("7", "fallback")));
  UniqueVariant number, text;
  EXPECT_EQ(object->GetLastError(number.get(), text.get()), S_FALSE);
  EXPECT_EQ(number->vt, VT_EMPTY);
  EXPECT_EQ(text->vt, VT_EMPTY);
  EXPECT_EQ(object->GetLastError(nullptr, text.get()), E_POINTER);
}

TEST_F(ErrorListTest, TransferErrorsKeepTheClientsOrder) {
  EXPECT_EQ(PullTransferErrors(session()), E_FAIL);  // no client yet
  UseFakeClient();
  EXPECT_EQ(PullTransferErrors(session()), E_FAIL);
  client.pendingErrors = {{1, "e1"}, {2, "e2"}, {3, "e3"}};
  RecordIfError(session(), "ERROR: older", 5);
  EXPECT_EQ(PullTransferErrors(session()), S_OK);
  EXPECT_THAT(Errors(), ElementsAre(Pair("1", "e1"), Pair("2", "e2"), Pair("3", "e3"),
                                    Pair("5", "ERROR: older")));
}

TEST_F(ErrorListTest, BothInterfacesReadTheSameList) {
  RecordIfError(session(), "ERROR: one", 1);
  RecordIfError(session(), "ERROR: two", 2);
  ComPtr<IServerAction> action;
  ASSERT_EQ(object->QueryInterface(IID_IServerAction, action.OutVoid()), S_OK);
  UniqueVariant number, text;
  EXPECT_EQ(action->GetLastError(number.get(), text.get()), S_OK);
  EXPECT_EQ(Utf8FromBstr(text->bstrVal), "ERROR: two");
  EXPECT_THAT(Errors(), ElementsAre(Pair("1", "ERROR: one")));
}

TEST_F(ErrorListTest, MessagesBeepAndUseTheCaptionButNotWhenHeadless) {
  EXPECT_EQ(ui.buttonAnswers.size(), 0u);
  ui.buttonAnswers = {IDYES};
  EXPECT_EQ(ShowMessage(session(), "Question?", MB_YESNO | MB_ICONQUESTION), IDYES);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].caption, "SiltMarsh");
  EXPECT_EQ(ui.boxes[0].style, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(ui.beeps, 1);
  session().modeFlags = HEADLESS;
  EXPECT_EQ(ShowMessage(session(), "hidden", MB_OK), 0);
  EXPECT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.beeps, 1);
}

TEST(StringTable, TextsAsTheSystemWritesThem) {
  EXPECT_EQ(LoadText(133), "SiltMarsh");
  EXPECT_EQ(LoadText(109), "ERROR: Cann't upload .asp Files");
  EXPECT_EQ(LoadText(124),
            "ERROR: Failed to connect to server.\nContact your System Administrator, \nthe FTP "
            "service may be turned off.");
  EXPECT_EQ(LoadText(113).rfind("ERROR: The Brenlow file \\'\" + csLocalFile + \"\\' \ncontains", 0), 0u);
  EXPECT_NE(LoadText(113).find("select \\\"Save As\\\".  \nThis"), std::string::npos);
  EXPECT_EQ(LoadText(103), "");  // a dialog, not a text
  EXPECT_EQ(LoadText(99), "");
  for (int id = 100; id <= 153; ++id) {
    if (id != 103) {
      EXPECT_FALSE(LoadText(id).empty()) << id;
    }
  }
  std::map<int, std::string> satellite = {{133, "Andere"}};
  UseTextResources(&satellite);
  EXPECT_EQ(LoadText(133), "Andere");
  EXPECT_EQ(LoadText(111), "");
  UseTextResources(nullptr);
  EXPECT_EQ(LoadText(111), "ERROR: Failed to connect to server.");
}

class ErrorLog : public ::testing::Test {
 protected:
  std::string LogPath() { return folder + "/SiltMarshBrowserErrors.txt"; }

  ScratchFolder scratch;
  const std::string folder = scratch.path();
  ScopedEnvironment tmpFolder{"TMP", folder};
};

TEST_F(ErrorLog, FourLinesPerEntryOwnerOnly) {
  EXPECT_EQ(LogError(E_FAIL, "Failed to connect to: http://h/x"), 0);
  EXPECT_EQ(LogError(0, "second"), 0);
  std::string log;
  ASSERT_TRUE(ReadWholeFile(LogPath(), &log));
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl = log.find('\n'); nl != std::string::npos; nl = log.find('\n', start)) {
    lines.push_back(log.substr(start, nl - start));
    start = nl + 1;
  }
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "");
  EXPECT_THAT(lines[1], ::testing::MatchesRegex("[0-9:]+ [A-Za-z]+, [A-Za-z]+ [0-9]+, [0-9]{4}"));
  EXPECT_EQ(lines[2], "hresult: -2147467259");
  EXPECT_EQ(lines[3], "Description: Failed to connect to: http://h/x");
  EXPECT_EQ(lines[6], "hresult: 0");
  struct stat st;
  ASSERT_EQ(stat(LogPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Whatever another user put at the log's path, their file is never appended to.
TEST_F(ErrorLog, WritesOnlyItsOwnUnlinkedFile) {
  const std::string target = folder + "/elsewhere";
  const struct {
    const char* what;
    std::function<bool()> place;  // puts something at the log's path; false: cannot here
  } kCases[] = {
      {"symbolic link", [&] { return symlink(target.c_str(), LogPath().c_str()) == 0; }},
      {"hard link", [&] {
         return WriteFileAtomically(target, "theirs") && link(target.c_str(), LogPath().c_str()) == 0;
       }},
      {"another user's file", [&] {
         return WriteFileAtomically(LogPath(), "theirs") && chown(LogPath().c_str(), 65534, 65534) == 0;
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(target);
    std::filesystem::remove(LogPath());
    if (!c.place()) continue;  // changing a file's owner needs root
    EXPECT_EQ(LogError(1, "x"), 0);
    std::string text;
    EXPECT_TRUE(!ReadWholeFile(target, &text) || text == "theirs");
    EXPECT_TRUE(!ReadWholeFile(LogPath(), &text) || text == "theirs");
  }
  unsetenv("TMP");
  EXPECT_EQ(LogError(1, "x"), 1);
}

TEST_F(ErrorLog, LongFolderNamesAreFine) {
  std::string deep = folder;
  while (deep.size() < 600) {
    deep += "/" + std::string(60, 'd');
    ASSERT_TRUE(CreateFolders(deep));
  }
  setenv("TMP", deep.c_str(), 1);
  EXPECT_EQ(LogError(1, "deep"), 0);
  EXPECT_TRUE(FileExists(deep + "/SiltMarshBrowserErrors.txt"));
}

}  // namespace
}  // namespace dovetail
