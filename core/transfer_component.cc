/*
 * Creates the session's transfer client through its class factory and turns the status of a
 * running transfer into 1, 0 or E_FAIL. Creation fills s.transferClient, which the status check
 * then reads.
 */
#include "core/transfer_component.h"

#include "core/error_numbers.h"
#include "core/session_errors.h"
#include "core/string_table.h"
#include "platform/automation/class_registry.h"

namespace dovetail {

namespace {

// A class lookup that failed because a registry file cannot be used says so:
// otherwise every call would fail with an empty error list.
void RecordUnusableClassesRoot(SessionState& s) {
  // Only the first root with an unusable file is recorded.
  for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE}) {
    std::string error = s.host.registry.RootFileError(root);
    if (error.empty()) continue;
    s.errorList.Insert(kErrorRegistryStore,
                       "ERROR: The registry file cannot be used: " + error);
    return;
  }
}

}  // namespace

HRESULT CreateTransferClient(SessionState& s) {
  if (s.transferClient) return S_OK;
  ComPtr<IClassFactory> factory;
  if (FAILED(CoGetClassObject(s.host.registry, CLSID_TransferClient, IID_IClassFactory,
                              factory.OutVoid()))) {
    RecordUnusableClassesRoot(s);
    if (s.Headless()) return E_FAIL;
    int answer = ShowMessage(s, LoadText(kTextBrowserLibraryMissing), MB_YESNO | MB_ICONWARNING);
    // kTransferClientInstallOffered is positive, so FAILED does not catch it, yet the client is
    // still null here.
    return answer == IDYES ? kTransferClientInstallOffered : E_FAIL;
  }
  HRESULT hr = factory->CreateInstance(nullptr, IID_TransferClient, s.transferClient.OutVoid());
  return SUCCEEDED(hr) && s.transferClient ? S_OK : E_FAIL;
}

HRESULT CheckTransferStatus(SessionState& s) {
  std::int32_t code = 0;
  if (!s.transferClient || FAILED(s.transferClient->GetStatus(&code))) {
    // A failed read can still deliver a code that means the transfer has finished. Without a
    // client the code stays 0 and the failure is recorded.
    if (code == kTransferStatusFailedFinished) return 1;
    if (FAILED(PullTransferErrors(s)))
      RecordIfError(s, LoadText(kTextInvalidResponse), kErrorInvalidTransferStatus);
    return E_FAIL;
  }
  return code == kTransferStatusFinished ? 1 : 0;
}

}  // namespace dovetail
