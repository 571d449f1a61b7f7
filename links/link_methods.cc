// The SourceControl methods of this subsystem: Link management.
// Methods not built yet answer E_NOTIMPL.
#include "core/source_control.h"

namespace dovetail {

// The parameters are unnamed since no body reads them, and neither the session nor a link set
// changes through these calls.
HRESULT SourceControl::AddLink(BSTR, BSTR, BSTR, BSTR, BSTR, INT, INT) { return E_NOTIMPL; }
HRESULT SourceControl::AddLinkEx(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, INT, INT) {
  return E_NOTIMPL;
}
// The example host accepts this answer from Clear as well as S_OK.
HRESULT SourceControl::Clear() { return E_NOTIMPL; }
HRESULT SourceControl::CreateParent(BSTR, BSTR, BSTR, BSTR, BOOL, INT) { return E_NOTIMPL; }
HRESULT SourceControl::Submit() { return E_NOTIMPL; }
HRESULT SourceControl::DeleteParent(BSTR, BSTR, BSTR, BSTR) { return E_NOTIMPL; }
// The VARIANT stays exactly as the caller passed it, so E_NOTIMPL brings no result to read.
HRESULT SourceControl::GetLinks(BSTR, INT, BOOL, VARIANT*) { return E_NOTIMPL; }
HRESULT SourceControl::GetLinks2(BSTR, BSTR, INT, BOOL, VARIANT*) { return E_NOTIMPL; }
HRESULT SourceControl::AddLinkExWithKey(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR,
                                        INT, INT) {
  return E_NOTIMPL;
}

}  // namespace dovetail
