// The SourceControl methods of this subsystem: Server queries, namespace operations, browsing and the action group.
// Methods not built yet answer E_NOTIMPL.
#include "core/source_control.h"

namespace dovetail {

// The definitions here ignore their arguments and return at once, so an out-value keeps what the
// caller had in it and no request is sent. E_NOTIMPL is a failure code, so a FAILED check catches
// it. GetInfo, NewItem and the others that queries/server_methods.cc also defines have the same
// signatures there, so linking both files into one program would clash.
HRESULT SourceControl::GetInfo(VARIANT, VARIANT*, EInfoFlag, VARIANT) { return E_NOTIMPL; }
HRESULT SourceControl::GetInfo(VARIANT, VARIANT*, EInfoFlag, VARIANT, VARIANT) {
  return E_NOTIMPL;
}
HRESULT SourceControl::NewItem(VARIANT, VARIANT*, ENewItem) { return E_NOTIMPL; }
HRESULT SourceControl::Delete(VARIANT, VARIANT) { return E_NOTIMPL; }
HRESULT SourceControl::Rename(VARIANT, VARIANT, VARIANT, VARIANT) { return E_NOTIMPL; }
HRESULT SourceControl::Move(VARIANT, VARIANT, VARIANT, VARIANT) { return E_NOTIMPL; }
HRESULT SourceControl::GetChildren(VARIANT, VARIANT*) { return E_NOTIMPL; }
HRESULT SourceControl::GetRoot(VARIANT, VARIANT*) { return E_NOTIMPL; }
HRESULT SourceControl::BeginHook() { return E_NOTIMPL; }
HRESULT SourceControl::EndHook() { return E_NOTIMPL; }
HRESULT SourceControl::GetURL(VARIANT, VARIANT, VARIANT*) { return E_NOTIMPL; }
HRESULT SourceControl::Rollback(VARIANT, VARIANT) { return E_NOTIMPL; }
HRESULT SourceControl::ADDFILE(VARIANT, VARIANT, VARIANT, VARIANT) { return E_NOTIMPL; }
HRESULT SourceControl::ClearActions() { return E_NOTIMPL; }
HRESULT SourceControl::PostHook() { return E_NOTIMPL; }

}  // namespace dovetail
