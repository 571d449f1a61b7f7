// The SourceControl methods of this subsystem: Get, check-out, change detection, related files and server properties.
// Methods not built yet answer E_NOTIMPL.
#include "core/source_control.h"

namespace dovetail {

// Returns before it touches an argument, so the output VARIANT keeps whatever the caller had in
// it.
HRESULT SourceControl::GetFile(VARIANT, VARIANT*, EDownloadOptions, VARIANT) {
  return E_NOTIMPL;
}
// Differs from the overload above only by one more trailing VARIANT, so the number of arguments
// picks between them.
HRESULT SourceControl::GetFile(VARIANT, VARIANT*, EDownloadOptions, VARIANT, VARIANT) {
  return E_NOTIMPL;
}
HRESULT SourceControl::GetNextFile(VARIANT*, VARIANT*) { return E_NOTIMPL; }
HRESULT SourceControl::GetProperties(VARIANT, VARIANT*) { return E_NOTIMPL; }
HRESULT SourceControl::GetNextProperty(VARIANT*, VARIANT*) { return E_NOTIMPL; }
HRESULT SourceControl::GetPropertyByName(VARIANT, VARIANT*) { return E_NOTIMPL; }
HRESULT SourceControl::SetProperty(BSTR, BSTR, VARIANT, EPropertyFile, BSTR) {
  return E_NOTIMPL;
}
HRESULT SourceControl::GetRelatedFile(VARIANT, VARIANT, VARIANT, VARIANT, ERelation, VARIANT,
                                      VARIANT*) {
  return E_NOTIMPL;
}
HRESULT SourceControl::GetRelatedFileInfo(VARIANT, VARIANT, VARIANT, VARIANT, ERelatedFileInfo,
                                          VARIANT) {
  return E_NOTIMPL;
}
HRESULT SourceControl::GetNextRelatedFileInfo(VARIANT*, VARIANT*, VARIANT*) {
  return E_NOTIMPL;
}
// The BOOL is not written; a caller has to test the HRESULT before reading it, and FAILED catches
// E_NOTIMPL.
HRESULT SourceControl::HasChanged(BSTR, BSTR, BOOL*) { return E_NOTIMPL; }

}  // namespace dovetail
