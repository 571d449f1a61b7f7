// The SourceControl methods of this subsystem: Working folders.
// Methods not built yet answer E_NOTIMPL.
#include "core/source_control.h"

namespace dovetail {

HRESULT SourceControl::SetWorkingFolder(VARIANT, VARIANT) { return E_NOTIMPL; }
HRESULT SourceControl::GetWorkingFolder(VARIANT, VARIANT*) { return E_NOTIMPL; }
HRESULT SourceControl::GetServerPathFromPlaypenPath(VARIANT, VARIANT*) { return E_NOTIMPL; }
HRESULT SourceControl::GetWorkingFolder(BSTR, BOOL, BSTR*) { return E_NOTIMPL; }

}  // namespace dovetail
