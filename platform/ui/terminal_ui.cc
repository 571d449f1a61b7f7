#include <cstdio>
#include <iostream>

#include "platform/ui/user_interface.h"

namespace dovetail {

namespace {

// Asks on the controlling terminal when there is one, so that a script fed on
// standard input is not read as answers; boxes go to stderr.
class TerminalUserInterface : public UserInterface {
 public:
  explicit TerminalUserInterface(std::FILE* tty) : tty_(tty) {}
  ~TerminalUserInterface() override {
    if (tty_ != nullptr) std::fclose(tty_);
  }

  int MessageBox(const std::string& caption, const std::string& text, unsigned style) override {
    std::cerr << "[" << caption << "] " << text << "\n";
    unsigned buttons = style & MB_TYPEMASK;
    if (buttons == MB_OK) return IDOK;
    const char* choices = buttons == MB_YESNO        ? "[y]es/[n]o"
                          : buttons == MB_YESNOCANCEL ? "[y]es/[n]o/[c]ancel"
                                                      : "[o]k/[c]ancel";
    for (;;) {
      std::string answer;
      if (!Ask(std::string(choices) + "? ", &answer)) {
        return buttons == MB_YESNO ? IDNO : IDCANCEL;
      }
      char c = answer.empty() ? '\0' : static_cast<char>(answer[0] | 0x20);
      if (buttons == MB_OKCANCEL) {
        if (c == 'o') return IDOK;
        if (c == 'c') return IDCANCEL;
      } else {
        if (c == 'y') return IDYES;
        if (c == 'n') return IDNO;
        if (c == 'c' && buttons == MB_YESNOCANCEL) return IDCANCEL;
      }
    }
  }

  void ErrorBeep() override { std::cerr << '\a'; }
  void ShowWaitCursor(bool) override {}

  std::optional<std::string> AskFolder(const FolderDialogTexts& texts,
                                       const std::string& proposed) override {
    std::cerr << "[" << texts.caption << "] " << texts.prompt << "\n";
    std::string answer;
    if (!Ask("Folder [" + proposed + "] (empty line keeps it, \".\" cancels): ", &answer)) {
      return std::nullopt;
    }
    if (answer == ".") return std::nullopt;
    return answer.empty() ? proposed : answer;
  }

 private:
  // Prints `question` and reads one line; false at end of input or without a terminal.
  bool Ask(const std::string& question, std::string* answer) {
    if (tty_ == nullptr) return false;
    std::fputs(question.c_str(), tty_);
    std::fflush(tty_);
    char line[4096];
    if (std::fgets(line, sizeof line, tty_) == nullptr) return false;
    *answer = line;
    while (!answer->empty() && (answer->back() == '\n' || answer->back() == '\r')) {
      answer->pop_back();
    }
    return true;
  }

  std::FILE* tty_;
};

}  // namespace

std::unique_ptr<UserInterface> NewTerminalUserInterface() {
  return std::make_unique<TerminalUserInterface>(std::fopen("/dev/tty", "r+"));
}

std::unique_ptr<UserInterface> NewTerminalUserInterface(std::FILE* tty) {
  return std::make_unique<TerminalUserInterface>(tty);
}

}  // namespace dovetail
