// The SourceControl methods of the session: connection, credentials, the
// error list and groups.
#include "core/call_frame.h"
#include "core/connection.h"
#include "core/session_errors.h"
#include "core/source_control.h"

namespace dovetail {

HRESULT SourceControl::Init(EModes ETransactionMode, VARIANT bstrServerURL) {
  // Hands the frame's own result to InitSession, unlike the other bodies here, so that a value set
  // there is available to kResultSoFar.
  const CallFrame frame{.emptiesErrors = false, .busyGuard = false, .escape = Escape::kResultSoFar};
  return RunCallFrame(s_, frame, [&](HRESULT& result) {
    return InitSession(s_, ETransactionMode, bstrServerURL, result);
  });
}

HRESULT SourceControl::SetUserName(VARIANT bstrUserName) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = true, .escape = Escape::kSuccess};
  // The flag tells PassCredential which credential it gets: false for the user name, true for the
  // password.
  return RunCallFrame(s_, frame, [&](HRESULT&) { return PassCredential(s_, bstrUserName, false); });
}

HRESULT SourceControl::SetPassword(VARIANT bstrPassword) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = true, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) { return PassCredential(s_, bstrPassword, true); });
}

HRESULT SourceControl::GetConnectionURL(VARIANT* bstrServer, VARIANT* bstrCodeDir,
                                        VARIANT* bstrFilePath) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = false, .escape = Escape::kFail};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    return GetConnectionUrl(s_, bstrServer, bstrCodeDir, bstrFilePath);
  });
}

HRESULT SourceControl::GetLastError(VARIANT* lErrNumber, VARIANT* bstrErrDescription) {
  // The error list must survive until the body reads it, so this frame does not empty it.
  const CallFrame frame{.emptiesErrors = false, .busyGuard = false, .escape = Escape::kFail};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    // Qualified because the member of the same name hides the free function.
    return dovetail::GetLastError(s_, lErrNumber, bstrErrDescription);
  });
}

HRESULT SourceControl::BeginGroup() {
  const CallFrame frame{.emptiesErrors = false, .busyGuard = false, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    // Outside transaction mode this does not open a group, but the group text is still cleared.
    if ((s_.modeFlags & TRANSACTION_MODE) != 0) s_.groupOpen = true;
    s_.groupText.clear();
    return S_OK;
  });
}

HRESULT SourceControl::EndGroup() {
  const CallFrame frame{.emptiesErrors = false, .busyGuard = false, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    s_.groupOpen = false;
    s_.groupText.clear();
    if (s_.pendingGroupRecord) {
      // The kind is set before the move, which leaves pendingGroupRecord null. A second EndGroup
      // therefore queues nothing unless a new record was made in between.
      s_.pendingGroupRecord->kind = kQueuedGroupRegistration;
      s_.transactionQueue.push_back(std::move(s_.pendingGroupRecord));
    }
    return S_OK;
  });
}

}  // namespace dovetail
