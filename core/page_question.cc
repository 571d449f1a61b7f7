/*
 * Sends single page requests and decides what a failure leaves in the session's error list. The
 * functions build on IssueRequest, which pulls the client's errors when a request fails, and on
 * RecordIfError for error texts. AskPageTwice makes its first try with SendRequest because that
 * leaves the client's errors unpulled.
 */
#include "core/page_question.h"

#include "core/error_numbers.h"
#include "core/request_layer.h"
#include "core/session_errors.h"
#include "core/string_table.h"

namespace dovetail {

HRESULT AskPage(SessionState& s, const std::string& url, std::int32_t number,
                std::optional<std::string>* answer, bool* clientErrors) {
  // IssueRequest only adds to the list by pulling the client's errors.
  std::size_t before = s.errorList.size();
  HRESULT hr = IssueRequest(s, url, answer);
  bool pulled = s.errorList.size() > before;
  if (clientErrors != nullptr) *clientErrors = pulled;
  if (FAILED(hr) && !pulled) RecordIfError(s, LoadText(kTextFailedToConnect), number);
  return hr;
}

HRESULT AskPageTwice(SessionState& s, const std::string& url, const std::string& logText,
                     std::optional<std::string>* answer) {
  HRESULT hr = SendRequest(s, url, answer);
  if (SUCCEEDED(hr)) return S_OK;
  LogError(hr, logText);
  // Without this, a second failure could also pull the first attempt's errors.
  DiscardTransferErrors(s);
  return IssueRequest(s, url, answer);
}

HRESULT FetchAnswer(SessionState& s, const std::string& url, std::string* answer) {
  std::optional<std::string> text;
  if (FAILED(IssueRequest(s, url, &text))) return E_FAIL;
  if (FAILED(RecordIfError(s, text.value_or(""), kErrorUnnumbered))) return E_FAIL;
  *answer = text.value_or("");
  return S_OK;
}

}  // namespace dovetail
