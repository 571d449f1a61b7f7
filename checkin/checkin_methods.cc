// The SourceControl methods of this subsystem: Check-in, related-file upload, transactions and file identity.
// Methods not built yet answer E_NOTIMPL.
#include "core/call_frame.h"
#include "core/source_control.h"

namespace dovetail {

// Implements the check-in, transaction and identity entry points of SourceControl. Revert and
// GetGuid run their bodies through RunCallFrame with the error list kept and the busy guard off.
// Revert empties the session's transaction queue and answers S_OK even when nothing was queued;
// GetGuid makes an identity without touching the queue.
HRESULT SourceControl::CHECKIN(VARIANT, VARIANT, VARIANT, EUploadOptions, VARIANT, VARIANT) {
  return E_NOTIMPL;
}
HRESULT SourceControl::UploadRelatedFile(VARIANT, VARIANT, ERelation, VARIANT, VARIANT) {
  return E_NOTIMPL;
}
HRESULT SourceControl::Commit() { return E_NOTIMPL; }
HRESULT SourceControl::Revert() {
  const CallFrame frame{.emptiesErrors = false, .busyGuard = false, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    s_.transactionQueue.clear();
    return S_OK;
  });
}

HRESULT SourceControl::CheckInEx(VARIANT, VARIANT, VARIANT, EUploadOptions, VARIANT*, VARIANT) {
  return E_NOTIMPL;
}

HRESULT SourceControl::GetGuid(BSTR* pbstrGuid) {
  const CallFrame frame{.emptiesErrors = false, .busyGuard = false, .escape = Escape::kUnexpected};
  return RunCallFrame(s_, frame, [&](HRESULT&) -> HRESULT {
    // Checked before an identity is made. The out-pointer is written on success alone, and the
    // caller then owns the BSTR.
    if (pbstrGuid == nullptr) return E_POINTER;
    GUID guid;
    if (FAILED(CoCreateGuid(&guid))) return E_UNEXPECTED;
    *pbstrGuid = BstrFromUtf8(FormatGuid(guid));
    return S_OK;
  });
}

}  // namespace dovetail
