// The user interface the agent installs into the component: questions,
// messages and the folder dialog go to the agent's own interface (terminal
// or headless), one at a time whichever session asks; the progress of a
// session's transfers becomes that session's events, for its page to draw.
#ifndef DOVETAIL_TOOLS_AGENT_AGENT_USER_INTERFACE_H_
#define DOVETAIL_TOOLS_AGENT_AGENT_USER_INTERFACE_H_

#include <memory>
#include <mutex>

#include "platform/ui/user_interface.h"

namespace dovetail {

class AgentUserInterface : public UserInterface {
 public:
  explicit AgentUserInterface(std::unique_ptr<UserInterface> own) : own_(std::move(own)) {}

  int MessageBox(const std::string& caption, const std::string& text, unsigned style) override;
  void ErrorBeep() override;
  void ShowWaitCursor(bool shown) override;
  std::optional<std::string> AskFolder(const FolderDialogTexts& texts,
                                       const std::string& proposed) override;
  void ShowTransferProgress(const TransferProgress& progress) override;

 private:
  std::unique_ptr<UserInterface> own_;
  std::mutex mutex_;
};

}  // namespace dovetail

#endif  // DOVETAIL_TOOLS_AGENT_AGENT_USER_INTERFACE_H_
