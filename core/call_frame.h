// The call frame: the common entry and exit steps of every automation method,
// set per method by three rules: whether it empties the error list first,
// whether it refuses while a timed transfer runs, and what it returns when a
// failure escapes its body.
#ifndef DOVETAIL_CORE_CALL_FRAME_H_
#define DOVETAIL_CORE_CALL_FRAME_H_

#include <exception>
#include <new>

#include "core/session_state.h"
#include "platform/automation/error_info.h"

namespace dovetail {

// What a method returns when a failure escapes its body.
enum class Escape {
  kSuccess,      // nominally S_OK: E_OUTOFMEMORY for lack of memory, else E_UNEXPECTED
  kFail,         // E_FAIL
  kUnexpected,   // E_UNEXPECTED
  kResultSoFar,  // the body's result variable at that moment
};

// How a method's frame behaves, written where the method is defined:
//   const CallFrame frame{.emptiesErrors = true, .busyGuard = false, .escape = Escape::kSuccess};
struct CallFrame {
  bool emptiesErrors;  // empties the error list before the body runs
  bool busyGuard;      // returns E_FAIL at once while a timed transfer runs
  Escape escape;       // the result when a failure escapes the body
};

// The result for an escaped failure other than lack of memory under kSuccess.
inline HRESULT EscapeResult(const CallFrame& frame, HRESULT resultSoFar) {
  switch (frame.escape) {
    case Escape::kFail: return E_FAIL;
    case Escape::kUnexpected: return E_UNEXPECTED;
    default: return resultSoFar;
  }
}

// Runs `body(result)` inside the frame. The body keeps its running result in
// `result` (read when a failure escapes, for kResultSoFar) and returns its
// final result.
template <class Body>
HRESULT RunCallFrame(SessionState& s, const CallFrame& frame, Body&& body) {
  if (frame.emptiesErrors) s.errorList.Clear();
  UserInterface* ui = s.host.ui;
  ui->ShowWaitCursor(true);
  if (frame.busyGuard && s.busy) {
    ui->ShowWaitCursor(false);
    return E_FAIL;
  }
  HRESULT result = S_OK;
  try {
    result = body(result);
  } catch (const std::bad_alloc&) {
    result = frame.escape == Escape::kSuccess ? E_OUTOFMEMORY : EscapeResult(frame, result);
  } catch (...) {
    result = frame.escape == Escape::kSuccess ? E_UNEXPECTED : EscapeResult(frame, result);
  }
  ui->ShowWaitCursor(false);
  // The caller's error object shows the failure this call recorded last.
  if (FAILED(result) && !s.errorList.empty()) {
    PublishErrorInfo("Dovetail.SourceControl", s.errorList.front().description);
  }
  return result;
}

}  // namespace dovetail

#endif  // DOVETAIL_CORE_CALL_FRAME_H_
