// The SourceControl methods of server action groups: the action group and
// the post hook.
#include "actions/action_group.h"
#include "core/call_frame.h"
#include "com/source_control.h"

namespace dovetail {

namespace {

constexpr CallFrame kActionFrame{
    .emptiesErrors = false, .busyGuard = false, .escape = Escape::kFail};

}  // namespace

HRESULT SourceControl::BeginHook() {
  actions_.hookActive = true;
  return ClearActions();
}

HRESULT SourceControl::EndHook() {
  actions_.hookActive = false;
  return PostHook();
}

HRESULT SourceControl::ADDFILE(VARIANT bstrFilename, VARIANT bstrServerPath, VARIANT bstrGUID,
                               VARIANT bstrVersion) {
  return RunCallFrame(s_, kActionFrame, [&](HRESULT&) {
    return AddFileToActionGroup(s_, actions_, bstrFilename, bstrServerPath, bstrGUID, bstrVersion);
  });
}

HRESULT SourceControl::ClearActions() {
  return RunCallFrame(s_, kActionFrame, [&](HRESULT&) { return ResetActionGroup(actions_); });
}

HRESULT SourceControl::PostHook() {
  return RunCallFrame(s_, kActionFrame, [&](HRESULT&) { return PostActionGroup(s_, actions_); });
}

}  // namespace dovetail
