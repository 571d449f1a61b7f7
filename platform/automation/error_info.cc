/*
 * Turns a failure into DISP_E_EXCEPTION and a filled EXCEPINFO, taking the thread's error
 * information only when there is a place to put it.
 */
#include "platform/automation/error_info.h"

namespace dovetail {

HRESULT ReportInvokeFailure(HRESULT hr, EXCEPINFO* exception) {
  if (SUCCEEDED(hr) || exception == nullptr) return hr;
  std::string source, description;
  if (!TakeErrorInfo(&source, &description)) return hr;
  *exception = EXCEPINFO{};
  exception->bstrSource = BstrFromUtf8(source);
  exception->bstrDescription = BstrFromUtf8(description);
  exception->scode = hr;
  return DISP_E_EXCEPTION;
}

}  // namespace dovetail
