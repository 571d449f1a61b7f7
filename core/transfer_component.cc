#include "core/transfer_component.h"

#include "core/error_numbers.h"
#include "core/session_errors.h"
#include "core/string_table.h"
#include "platform/automation/class_registry.h"

namespace dovetail {

HRESULT CreateTransferClient(SessionState& s) {
  if (s.transferClient) return S_OK;
  ComPtr<IClassFactory> factory;
  if (FAILED(CoGetClassObject(s.host.registry, CLSID_TransferClient, IID_IClassFactory,
                              factory.OutVoid()))) {
    if (s.Headless()) return E_FAIL;
    int answer = ShowMessage(s, LoadText(kTextBrowserLibraryMissing), MB_YESNO | MB_ICONWARNING);
    return answer == IDYES ? kTransferClientInstallOffered : E_FAIL;
  }
  HRESULT hr = factory->CreateInstance(nullptr, IID_TransferClient, s.transferClient.OutVoid());
  return SUCCEEDED(hr) && s.transferClient ? S_OK : E_FAIL;
}

HRESULT CheckTransferStatus(SessionState& s) {
  std::int32_t code = 0;
  if (!s.transferClient || FAILED(s.transferClient->GetStatus(&code))) {
    if (code == kTransferStatusFailedFinished) return 1;
    if (FAILED(PullTransferErrors(s)))
      RecordIfError(s, LoadText(kTextInvalidResponse), kErrorInvalidTransferStatus);
    return E_FAIL;
  }
  return code == kTransferStatusFinished ? 1 : 0;
}

}  // namespace dovetail
