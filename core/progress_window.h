// The progress window: an outside automation object created by its ProgID
// through the classes root and driven through IDispatch by dispatch
// identifier. Calls on a window whose object fails are ignored: progress is
// never a reason for a transfer to fail.
#ifndef DOVETAIL_CORE_PROGRESS_WINDOW_H_
#define DOVETAIL_CORE_PROGRESS_WINDOW_H_

#include <memory>
#include <string>

#include "platform/automation/unknown.h"
#include "platform/registry/registry.h"

namespace dovetail {

constexpr const char* kProgressWindowProgId = "XAviPlayer.XAviPlayer.1";

// Dispatch identifiers of the window's methods.
constexpr DISPID kDispidOpenProgress = 5;
constexpr DISPID kDispidSetProgressText = 3;
constexpr DISPID kDispidSetProgressPercent = 6;
constexpr DISPID kDispidCloseProgress = 2;

class ProgressWindow {
 public:
  // The window of the class registered under kProgressWindowProgId; null when
  // it is not registered or cannot be created.
  static std::unique_ptr<ProgressWindow> Create(const Registry& registry);
  // Closes the window when it is still open, then releases the object.
  ~ProgressWindow();

  // OpenProgress(0, 0, -1, title, -1, 0, 0, 2, 1): shows the window titled `title`.
  void Open(const std::string& title);
  // SetProgressText(text).
  void SetText(const std::string& text);
  // SetProgressPercent(percent), a double.
  void SetPercent(double percent);
  // CloseProgress(); the window is not open afterwards.
  void Close();

 private:
  explicit ProgressWindow(ComPtr<IDispatch> object) : object_(std::move(object)) {}
  // Calls `id` as a method; `args` in declaration order.
  void Call(DISPID id, std::initializer_list<VARIANT> args);

  ComPtr<IDispatch> object_;
  bool open_ = false;
};

}  // namespace dovetail

#endif  // DOVETAIL_CORE_PROGRESS_WINDOW_H_
