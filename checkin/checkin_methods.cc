// The SourceControl methods of this subsystem: Check-in, related-file upload, transactions and file identity.
// Methods not built yet answer E_NOTIMPL.
#include "core/source_control.h"

namespace dovetail {

HRESULT SourceControl::CHECKIN(VARIANT, VARIANT, VARIANT, EUploadOptions, VARIANT, VARIANT) {
  return E_NOTIMPL;
}
HRESULT SourceControl::UploadRelatedFile(VARIANT, VARIANT, ERelation, VARIANT, VARIANT) {
  return E_NOTIMPL;
}
HRESULT SourceControl::Commit() { return E_NOTIMPL; }
HRESULT SourceControl::Revert() { return E_NOTIMPL; }
HRESULT SourceControl::CheckInEx(VARIANT, VARIANT, VARIANT, EUploadOptions, VARIANT*, VARIANT) {
  return E_NOTIMPL;
}
HRESULT SourceControl::GetGuid(BSTR*) { return E_NOTIMPL; }

}  // namespace dovetail
