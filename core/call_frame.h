// CallFrame: the common entry and exit steps of every automation method,
// driven by the method's three columns: whether it empties the error list (E),
// whether it refuses while a timed transfer runs (B), and what it returns when
// a failure escapes its body (X).
#ifndef DOVETAIL_CORE_CALL_FRAME_H_
#define DOVETAIL_CORE_CALL_FRAME_H_

#include <exception>
#include <new>

#include "core/session_state.h"

namespace dovetail {

// Column X.
enum class Escape {
  kSuccess,     // X says S_OK: reported as E_OUTOFMEMORY or E_UNEXPECTED instead
  kFail,        // E_FAIL
  kUnexpected,  // E_UNEXPECTED
  kResultSoFar, // the body's result variable at that moment
};

struct FrameColumns {
  bool emptiesErrors;  // E
  bool busyGuard;      // B
  Escape escape;       // X
};

// The result column X gives for an escaped failure other than kSuccess.
inline HRESULT EscapeResult(const FrameColumns& columns, HRESULT resultSoFar) {
  switch (columns.escape) {
    case Escape::kFail: return E_FAIL;
    case Escape::kUnexpected: return E_UNEXPECTED;
    default: return resultSoFar;
  }
}

// Runs `body(result)` inside the frame. The body keeps its running result in
// `result` (read when a failure escapes, for kResultSoFar) and returns its
// final result.
template <class Body>
HRESULT RunCallFrame(SessionState& s, const FrameColumns& columns, Body&& body) {
  if (columns.emptiesErrors) s.errorList.Clear();
  UserInterface* ui = s.host.ui;
  ui->ShowWaitCursor(true);
  if (columns.busyGuard && s.busy) {
    ui->ShowWaitCursor(false);
    return E_FAIL;
  }
  HRESULT result = S_OK;
  try {
    result = body(result);
  } catch (const std::bad_alloc&) {
    result = columns.escape == Escape::kSuccess ? E_OUTOFMEMORY : EscapeResult(columns, result);
  } catch (...) {
    result = columns.escape == Escape::kSuccess ? E_UNEXPECTED : EscapeResult(columns, result);
  }
  ui->ShowWaitCursor(false);
  return result;
}

}  // namespace dovetail

#endif  // DOVETAIL_CORE_CALL_FRAME_H_
