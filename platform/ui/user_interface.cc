#include "platform/ui/user_interface.h"

namespace dovetail {

void UserInterface::PumpMessages() {
  while (!messages_.empty()) {
    std::function<void()> message = std::move(messages_.front());
    messages_.pop_front();
    message();
  }
}

int ScriptedUserInterface::MessageBox(const std::string& caption, const std::string& text,
                                      unsigned style) {
  boxes.push_back({caption, text, style});
  if (buttonAnswers.empty()) return IDCANCEL;
  int answer = buttonAnswers.front();
  buttonAnswers.pop_front();
  return answer;
}

std::optional<std::string> ScriptedUserInterface::AskFolder(const FolderDialogTexts& texts,
                                                            const std::string& proposed) {
  folderDialogs.push_back(texts);
  proposedFolders.push_back(proposed);
  if (folderAnswers.empty()) return std::nullopt;
  std::optional<std::string> answer = folderAnswers.front();
  folderAnswers.pop_front();
  return answer;
}

}  // namespace dovetail
