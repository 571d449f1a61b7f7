/*
 * Carries page requests and uploads to the session's transfer client and turns failures into
 * entries of the session's error list. RequestText is the lowest step; SendRequest converts its
 * text, IssueRequest adds the pulling of client errors, and AskPage, AskPageTwice and FetchAnswer
 * build on these. FetchAnswerForCaller goes straight to RequestText to keep the client's own
 * string. StartTransfer calls CleanUpUpload once both starts have failed.
 */
#include "core/request_layer.h"

#include <algorithm>

#include "core/error_numbers.h"
#include "core/session_errors.h"
#include "core/string_table.h"
#include "core/vault_path.h"

namespace dovetail {

HRESULT RequestText(SessionState& s, const std::string& url, UniqueBstr* answer) {
  *answer = UniqueBstr();
  // The temporary BSTR lives until the end of the full expression, so its pointer stays valid
  // during the call.
  return s.transferClient ? s.transferClient->Request(UniqueBstr(url).get(), answer->Out())
                          : E_FAIL;
}

HRESULT SendRequest(SessionState& s, const std::string& url, std::optional<std::string>* answer) {
  UniqueBstr text;
  HRESULT hr = RequestText(s, url, &text);
  // Failure gives empty text rather than nullopt, so nullopt means a request that succeeded with a
  // null answer.
  if (FAILED(hr)) {
    *answer = std::string();
  } else if (text.IsNull()) {
    answer->reset();
  } else {
    *answer = text.Utf8();
  }
  return hr;
}

HRESULT IssueRequest(SessionState& s, const std::string& url, std::optional<std::string>* answer) {
  if (SUCCEEDED(SendRequest(s, url, answer))) return S_OK;
  PullTransferErrors(s);
  return E_FAIL;
}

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
  DiscardTransferErrors(s);
  return IssueRequest(s, url, answer);
}

HRESULT FetchAnswer(SessionState& s, const std::string& url, std::string* answer) {
  std::optional<std::string> text;
  if (FAILED(IssueRequest(s, url, &text))) return E_FAIL;
  // An error text leaves *answer as the caller passed it.
  if (FAILED(RecordIfError(s, text.value_or(""), kErrorUnnumbered))) return E_FAIL;
  *answer = text.value_or("");
  return S_OK;
}

HRESULT FetchAnswerForCaller(SessionState& s, const std::string& url, UniqueBstr* answer) {
  if (FAILED(RequestText(s, url, answer))) {
    PullTransferErrors(s);
    return E_FAIL;
  }
  if (answer->IsNull()) {
    *answer = UniqueBstr(std::string_view());
    // Still null after the assignment means the empty string could not be allocated.
    return answer->IsNull() ? E_OUTOFMEMORY : S_OK;
  }
  // An error text starts "ERROR:"; only then is the answer read here.
  static constexpr std::u16string_view kErrorStart = u"ERROR:";
  // The view is cut to the answer's length: "OK" gives min(2, 6) = 2 characters and cannot match,
  // while a longer page is compared by its first six only.
  std::u16string_view start(answer->get(), std::min<std::size_t>(SysStringLen(answer->get()),
                                                                  kErrorStart.size()));
  if (start == kErrorStart) {
    RecordIfError(s, answer->Utf8(), kErrorUnnumbered);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT StartTransfer(SessionState& s, const ServerRequest& request, const std::string& verb) {
  UniqueBstr local(request.localFile), target(request.targetUrl);
  auto start = [&] {
    if (!s.transferClient) return E_FAIL;  // no client: a start that fails
    return verb == "POST" ? s.transferClient->PostFile(local.get(), target.get())
                          : s.transferClient->SendFile(local.get(), target.get());
  };
  if (SUCCEEDED(start()) || SUCCEEDED(start())) return S_OK;
  if (FAILED(PullTransferErrors(s)))
    RecordIfError(s, LoadText(kTextFailedToConnect), kErrorCannotConnect);
  if (!s.errorList.empty() && s.errorList.front().number == kTransferErrorCannotConnect) {
    // Takes the client's entry out first, so the service text replaces it instead of standing
    // beside it.
    s.errorList.PopFront();
    RecordIfError(s, LoadText(kTextFailedToConnectService), kErrorCannotConnect);
  }
  // Runs after the errors are pulled, so nothing the clean-up request leaves in the client gets
  // mixed into this failure's report.
  CleanUpUpload(s, request.server, request.incomingToken, request.codeDirectory,
                request.vaultFolderPath);
  return E_FAIL;
}

HRESULT CleanUpUpload(SessionState& s, const std::string& server,
                      const std::string& incomingToken, const std::string& codeDir,
                      const std::string& folderPath) {
  std::string token = incomingToken;
  // Replaces the last character and keeps the length: "ab/" becomes "ab ". Calling back() needs a
  // non-empty string, hence the test.
  if (!token.empty()) token.back() = ' ';
  std::string url =
      FilePageUrl({server, codeDir, folderPath}, "/ui/checkin.asp", token) + "&action=cleanDir";
  UniqueBstr answer;
  // Calls the client directly, so a failure goes to the log and not to the error list.
  if (!s.transferClient || FAILED(s.transferClient->Request(UniqueBstr(url).get(), answer.Out()))) {
    LogError(1, "Failed to deleting orphaned directory " + incomingToken);
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace dovetail
