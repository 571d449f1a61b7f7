#include "platform/ui/user_interface.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace dovetail {
namespace {

TEST(ScriptedUserInterface, AnswersFromItsQueueAndRecords) {
  ScriptedUserInterface ui;
  ui.buttonAnswers = {IDYES};
  EXPECT_EQ(ui.MessageBox("Cap", "Sure?", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(ui.MessageBox("Cap", "Again?", MB_YESNO), IDCANCEL);  // nothing queued
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0].text, "Sure?");
  EXPECT_EQ(ui.boxes[0].style, MB_YESNO | MB_ICONQUESTION);
  ui.folderAnswers = {std::string("/w"), std::nullopt};
  FolderDialogTexts texts{"Caption", "Prompt", "Browse"};
  EXPECT_EQ(ui.AskFolder(texts, "/home/u"), std::optional<std::string>("/w"));
  EXPECT_EQ(ui.AskFolder(texts, "/home/u"), std::nullopt);
  EXPECT_EQ(ui.AskFolder(texts, "/home/u"), std::nullopt);
  EXPECT_EQ(ui.proposedFolders.size(), 3u);
}

TEST(HeadlessUserInterface, NeverSaysYes) {
  std::unique_ptr<UserInterface> ui = NewHeadlessUserInterface();
  EXPECT_EQ(ui->MessageBox("c", "t", MB_OK), IDOK);
  EXPECT_EQ(ui->MessageBox("c", "t", MB_YESNO), IDNO);
  EXPECT_EQ(ui->MessageBox("c", "t", MB_YESNOCANCEL), IDCANCEL);
  EXPECT_EQ(ui->MessageBox("c", "t", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(ui->AskFolder({}, "/x"), std::nullopt);
}

// Answers typed on a terminal: a pseudo-terminal stands in for the user's.
TEST(TerminalUserInterface, ReadsAnswersFromTheTerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::unique_ptr<UserInterface> ui = NewTerminalUserInterface(fdopen(slave, "r+"));
  const char typed[] = "maybe\ny\nn\n\n/work/chosen\n.\n";
  ASSERT_EQ(write(master, typed, sizeof typed - 1), static_cast<ssize_t>(sizeof typed - 1));
  EXPECT_EQ(ui->MessageBox("c", "Sure?", MB_YESNO), IDYES);  // "maybe" is asked again
  EXPECT_EQ(ui->MessageBox("c", "Sure?", MB_YESNOCANCEL), IDNO);
  FolderDialogTexts texts{"Caption", "Prompt", "Browse"};
  EXPECT_EQ(ui->AskFolder(texts, "/home/u"), std::optional<std::string>("/home/u"));
  EXPECT_EQ(ui->AskFolder(texts, "/home/u"), std::optional<std::string>("/work/chosen"));
  EXPECT_EQ(ui->AskFolder(texts, "/home/u"), std::nullopt);
  EXPECT_EQ(ui->MessageBox("c", "Just so you know", MB_OK | MB_ICONINFORMATION), IDOK);
  close(master);
}

TEST(PumpMessages, RunsQueuedCallbacksIncludingOnesQueuedMeanwhile) {
  ScriptedUserInterface ui;
  std::vector<int> ran;
  ui.Post([&] {
    ran.push_back(1);
    ui.Post([&] { ran.push_back(3); });
  });
  ui.Post([&] { ran.push_back(2); });
  ui.PumpMessages();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  ui.PumpMessages();
  EXPECT_EQ(ran.size(), 3u);
}

}  // namespace
}  // namespace dovetail
