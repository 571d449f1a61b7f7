// The SourceControl methods of the core session: connection, credentials and
// the error list.
#include "core/call_frame.h"
#include "core/connection.h"
#include "core/session_errors.h"
#include "com/source_control.h"

namespace dovetail {

// The body gets the frame's own `result` by reference, and InitSession stores its progress there.
// With kResultSoFar that value is what the caller receives if an exception escapes.
HRESULT SourceControl::Init(EModes ETransactionMode, VARIANT bstrServerURL) {
  const CallFrame frame{.emptiesErrors = false, .busyGuard = false, .escape = Escape::kResultSoFar};
  return RunCallFrame(s_, frame, [&](HRESULT& result) {
    return InitSession(s_, ETransactionMode, bstrServerURL, result);
  });
}

// While the session is busy the frame empties the error list and refuses with E_FAIL. The final
// `false` is what tells PassCredential this is the user name; SetPassword passes `true`.
HRESULT SourceControl::SetUserName(VARIANT bstrUserName) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = true, .escape = Escape::kSuccess};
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

// emptiesErrors has to stay false: emptying the list on entry would discard the very error the
// caller is asking for.
HRESULT SourceControl::GetLastError(VARIANT* lErrNumber, VARIANT* bstrErrDescription) {
  const CallFrame frame{.emptiesErrors = false, .busyGuard = false, .escape = Escape::kFail};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    // The namespace is spelled out because inside the class the plain name finds this member,
    // which hides the free function.
    return dovetail::GetLastError(s_, lErrNumber, bstrErrDescription);
  });
}

}  // namespace dovetail
