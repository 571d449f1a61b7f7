// The SourceControl methods of this subsystem: the action group and the post
// hook.
#include "actions/action_group.h"
#include "core/call_frame.h"
#include "core/source_control.h"

namespace dovetail {

namespace {

// Nothing here empties the error list on entry; PostActionGroup and NameFromIdentity clear it
// themselves at the point they need.
constexpr CallFrame kActionFrame{
    .emptiesErrors = false, .busyGuard = false, .escape = Escape::kFail};

}  // namespace

HRESULT SourceControl::BeginHook() {
  // Set before the group is cleared, so the hook counts as active even when ClearActions fails.
  s_.hookActive = true;
  return ClearActions();
}

HRESULT SourceControl::EndHook() {
  // Dropped before the post, so the hook is over whatever PostHook returns.
  s_.hookActive = false;
  return PostHook();
}

HRESULT SourceControl::ADDFILE(VARIANT bstrFilename, VARIANT bstrServerPath, VARIANT bstrGUID,
                               VARIANT bstrVersion) {
  return RunCallFrame(s_, kActionFrame, [&](HRESULT&) {
    return AddFileToActionGroup(s_, bstrFilename, bstrServerPath, bstrGUID, bstrVersion);
  });
}

HRESULT SourceControl::ClearActions() {
  return RunCallFrame(s_, kActionFrame, [&](HRESULT&) { return ResetActionGroup(s_); });
}

HRESULT SourceControl::PostHook() {
  return RunCallFrame(s_, kActionFrame, [&](HRESULT&) { return PostActionGroup(s_); });
}

}  // namespace dovetail
