// The user interface the host installs: message boxes, the error beep, the
// wait cursor, the working-folder dialog and the message pump.
#ifndef DOVETAIL_PLATFORM_UI_USER_INTERFACE_H_
#define DOVETAIL_PLATFORM_UI_USER_INTERFACE_H_

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dovetail {

// Message-box style bits: one button set, one icon.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_TYPEMASK = 0xF;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONEXCLAMATION = MB_ICONWARNING;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_ICONMASK = 0xF0;

// Buttons a message box answers with.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The texts of the folder dialog, as the component's resources give them.
struct FolderDialogTexts {
  std::string caption;      // window title
  std::string prompt;       // the explanation above the edit box
  std::string browseTitle;  // title of the folder browser
};

// The figures of a running transfer, as its progress window shows them.
struct TransferProgress {
  std::int64_t bytesDone = 0;
  std::int64_t totalBytes = 0;
  std::int64_t percent = 0;
  std::int64_t bytesPerSecond = 0;
  std::int64_t secondsLeft = 0;  // 0 when unknown or done
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // Shows a modal box and returns the button pressed (IDOK, IDCANCEL, IDYES, IDNO).
  virtual int MessageBox(const std::string& caption, const std::string& text,
                         unsigned style) = 0;
  virtual void ErrorBeep() = 0;
  virtual void ShowWaitCursor(bool shown) = 0;
  // Asks for a folder, starting from `proposed`; nullopt when the user cancels.
  virtual std::optional<std::string> AskFolder(const FolderDialogTexts& texts,
                                               const std::string& proposed) = 0;

  // Told the figures of a running transfer at each of its turns, whether or
  // not a progress window shows them; hosts that draw progress of their own
  // (the agent's pages) take them here.
  virtual void ShowTransferProgress(const TransferProgress& progress) { (void)progress; }

  // Queues a callback for the next PumpMessages (the host's window messages).
  void Post(std::function<void()> message) { messages_.push_back(std::move(message)); }
  // Runs every queued callback, including ones queued meanwhile.
  void PumpMessages();

 private:
  std::deque<std::function<void()>> messages_;
};

// Shows nothing: a box answers IDOK when OK is its only button, IDNO for
// Yes/No, IDCANCEL otherwise; every folder question is cancelled.
std::unique_ptr<UserInterface> NewHeadlessUserInterface();
// Questions on the controlling terminal, progress and boxes on stderr.
std::unique_ptr<UserInterface> NewTerminalUserInterface();
// The same on the terminal `tty` (read and written; the interface closes it).
std::unique_ptr<UserInterface> NewTerminalUserInterface(std::FILE* tty);

// For tests: answers from a queue and records everything it was shown.
class ScriptedUserInterface : public UserInterface {
 public:
  struct Box {
    std::string caption;
    std::string text;
    unsigned style;
  };

  int MessageBox(const std::string& caption, const std::string& text, unsigned style) override;
  void ErrorBeep() override { ++beeps; }
  void ShowWaitCursor(bool shown) override { waitCursorShown += shown ? 1 : -1; }
  std::optional<std::string> AskFolder(const FolderDialogTexts& texts,
                                       const std::string& proposed) override;

  // Answers in order; a box with no answer queued returns IDCANCEL.
  std::deque<int> buttonAnswers;
  // Folder answers in order; nullopt is a cancel, and so is an empty queue.
  std::deque<std::optional<std::string>> folderAnswers;

  std::vector<Box> boxes;
  std::vector<FolderDialogTexts> folderDialogs;
  std::vector<std::string> proposedFolders;
  int beeps = 0;
  int waitCursorShown = 0;  // shows minus hides
};

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_UI_USER_INTERFACE_H_
