// The description of a failed call, handed to the caller the standard way:
// as the calling thread's error information (IErrorInfo on Windows), which
// IDispatch::Invoke turns into an EXCEPINFO, so that a script's error object
// (VBScript's Err.Description, JScript's e.description) shows it.
#ifndef DOVETAIL_PLATFORM_AUTOMATION_ERROR_INFO_H_
#define DOVETAIL_PLATFORM_AUTOMATION_ERROR_INFO_H_

#include <string>
#include <string_view>

#include "platform/automation/unknown.h"

namespace dovetail {

// Sets the calling thread's error information: the failed object's ProgID
// `source` and `description` (UTF-8).
void PublishErrorInfo(std::string_view source, std::string_view description);
// Drops the calling thread's error information.
void ClearErrorInfo();
// Takes (and drops) the calling thread's error information. False when there is none.
bool TakeErrorInfo(std::string* source, std::string* description);

// A failed call `hr` as Invoke reports it: when the method left error
// information, *exception gets it with scode `hr` and the result is
// DISP_E_EXCEPTION; otherwise `hr` itself. Successes and a null `exception`
// pass through.
HRESULT ReportInvokeFailure(HRESULT hr, EXCEPINFO* exception);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_AUTOMATION_ERROR_INFO_H_
