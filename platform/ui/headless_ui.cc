/*
 * Stands in for a user where there is none, answering each question at once with the declining
 * choice.
 */
#include "platform/ui/user_interface.h"

namespace dovetail {

namespace {

class HeadlessUserInterface : public UserInterface {
 public:
  int MessageBox(const std::string&, const std::string&, unsigned style) override {
    unsigned buttons = style & MB_TYPEMASK;
    // The mask drops icon and default-button bits first. MB_YESNOCANCEL, for one, gets IDCANCEL.
    return buttons == MB_YESNO ? IDNO : buttons == MB_OK ? IDOK : IDCANCEL;
  }
  void ErrorBeep() override {}
  void ShowWaitCursor(bool) override {}
  std::optional<std::string> AskFolder(const FolderDialogTexts&, const std::string&) override {
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<UserInterface> NewHeadlessUserInterface() {
  return std::make_unique<HeadlessUserInterface>();
}

}  // namespace dovetail
