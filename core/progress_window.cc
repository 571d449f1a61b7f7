/*
 * Drives an outside window object through late-bound calls, with Call as the one path to Invoke.
 * Create hands out a window only once its object exists, so the methods use object_ without a null
 * check. Open and Close keep open_, which the destructor reads to close a window left open.
 */
#include "core/progress_window.h"

#include <algorithm>
#include <vector>

#include "platform/automation/class_registry.h"

namespace dovetail {

std::unique_ptr<ProgressWindow> ProgressWindow::Create(const Registry& registry) {
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(registry, kProgressWindowProgId, &clsid))) return nullptr;
  ComPtr<IDispatch> object;
  if (FAILED(CoCreateInstance(registry, clsid, nullptr, IID_IDispatch, object.OutVoid())) ||
      !object) {
    return nullptr;
  }
  return std::unique_ptr<ProgressWindow>(new ProgressWindow(std::move(object)));
}

ProgressWindow::~ProgressWindow() {
  if (open_) Close();
}

void ProgressWindow::Open(const std::string& title) {
  Call(kDispidOpenProgress, {MakeI4Variant(0), MakeI4Variant(0), MakeI4Variant(-1),
                             MakeBstrVariant(title), MakeI4Variant(-1), MakeI4Variant(0),
                             MakeI4Variant(0), MakeI4Variant(2), MakeI4Variant(1)});
  // Set whatever the call returned, so the destructor sends a close even after an open that
  // failed.
  open_ = true;
}

void ProgressWindow::SetText(const std::string& text) {
  Call(kDispidSetProgressText, {MakeBstrVariant(text)});
}

void ProgressWindow::SetPercent(double percent) {
  Call(kDispidSetProgressPercent, {MakeR8Variant(percent)});
}

void ProgressWindow::Close() {
  Call(kDispidCloseProgress, {});
  open_ = false;
}

void ProgressWindow::Call(DISPID id, std::initializer_list<VARIANT> args) {
  // Invoke takes the arguments last first.
  std::vector<VARIANT> reversed(args.begin(), args.end());
  // Open's title, fourth of nine arguments, ends up at index 5.
  std::reverse(reversed.begin(), reversed.end());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<std::uint32_t>(reversed.size()), 0};
  VARIANT result;
  VariantInit(&result);
  std::uint32_t argError = 0;
  object_->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, &argError);
  VariantClear(&result);
  // The vector holds shallow copies, so clearing them frees the strings the callers made; clearing
  // args as well would free them twice.
  for (VARIANT& v : reversed) VariantClear(&v);
}

}  // namespace dovetail
