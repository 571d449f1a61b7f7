/*
 * Takes a vault file into and out of the checked-out state through the server's checkout page and
 * keeps the local copy in step. CheckOutAndGet drives the sequence: ask for the editor, compare
 * the copies, mark, then download, with the mark taken back if the download fails. The functions
 * share the SessionState, which carries the transfer client, the busy flag and the properties read
 * after a query.
 */
#include "checkout/checkout_state.h"

#include "checkout/download_engine.h"
#include "checkout/server_properties.h"
#include "core/error_numbers.h"
#include "core/request_layer.h"
#include "core/session_errors.h"
#include "core/string_table.h"
#include "core/vault_path.h"
#include "platform/files.h"
#include "platform/ui/user_interface.h"
#include "queries/editor_query.h"
#include "workspace/local_files.h"
#include "workspace/local_path.h"

namespace dovetail {

namespace {

// The machine name as the check-out pages take it (not escaped).
std::string MachineName() {
  std::string name = ComputerName();
  return name.empty() ? "UNKNOWN" : name;
}

// The download of a check-out, with the window.
HRESULT DownloadCheckedOut(SessionState& s, const VaultFile& file, std::string* localPath) {
  return DownloadFile(s, file, localPath, true);
}

}  // namespace

HRESULT CheckOutAndGet(SessionState& s, const VaultFile& file, std::string* localPath) {
  // Tested before the busy flag, so the message also appears while a transfer runs.
  if (IsStoredCopy(file.serverFolder, file.name)) {
    ShowMessage(s, LoadText(kTextOldRevisionCheckOut), MB_OK | MB_ICONEXCLAMATION);
    return E_FAIL;
  }
  if (s.busy || !s.transferClient) return E_FAIL;
  std::string editor;
  QueryEditor(s, file, &editor);
  UniqueBstr user;
  if (FAILED(s.transferClient->GetUserName(user.Out()))) {
    PullTransferErrors(s);
    return E_FAIL;
  }
  // Another user's name is not refused here: "bob" goes on to the comparison, and the server's
  // answer to the mark decides. An empty editor takes the same way.
  if (!editor.empty() && (editor == user.Utf8() || editor == "S_OK")) {
    // Already checked out to this user: only a missing copy is fetched, and a
    // failed fetch leaves the user's check-out alone.
    if (!localPath->empty() && FileExists(CallerLocalPath(*localPath))) return S_OK;
    HRESULT r = DownloadCheckedOut(s, file, localPath);
    return FAILED(r) ? r : S_OK;
  }
  bool upToDate = false;
  // Comes before the mark so that a cancelled question (S_FALSE) leaves the server untouched. With
  // upToDate set, the file is marked but not downloaded.
  HRESULT c = CompareWithServer(s, file, localPath, &upToDate);
  if (c == S_FALSE) return S_OK;
  if (FAILED(c)) return E_FAIL;
  if (FAILED(MarkCheckedOut(s, file, localPath))) return E_FAIL;
  if (upToDate) return S_OK;
  HRESULT r = DownloadCheckedOut(s, file, localPath);
  if (SUCCEEDED(r)) return S_OK;
  // The undo's own result is dropped; the caller gets the download's failure.
  UndoCheckOut(s, file);
  return r;
}

HRESULT MarkCheckedOut(SessionState& s, const VaultFile& file, std::string* localPath) {
  std::string local;
  if (FAILED(UsableLocalPath(s, file.serverFolder, file.name, localPath, &local))) return E_FAIL;
  std::string url = FilePageUrl(file.at, "/ui/checkout.asp", file.name) +
                    "&action=checkout&location=" + EncodeQueryValue(local) +
                    "&machineName=" + MachineName();
  std::optional<std::string> answer;
  if (FAILED(IssueRequest(s, url, &answer)) || !answer) return E_FAIL;
  if (*answer == "S_OK") return S_OK;
  return ReportError(s, *answer, LoadText(kTextMarkCheckedOutFailed), kErrorUnnumbered);
}

HRESULT UndoCheckOut(SessionState& s, const VaultFile& file) {
  std::string url = FilePageUrl(file.at, "/ui/checkout.asp", file.name) + "&action=undo";
  std::optional<std::string> answer;
  if (FAILED(IssueRequest(s, url, &answer))) return E_FAIL;
  // A missing answer counts as an empty text and is reported, whereas MarkCheckedOut returns
  // without a report in that case.
  std::string text = answer.value_or("");
  if (text != "S_OK") {
    return ReportError(s, text, LoadText(kTextUndoCheckOutFailed), kErrorUnnumbered);
  }
  // The server has already undone the check-out, so nothing from here on changes the S_OK.
  std::string location;
  GetCheckOutLocation(s, file, &location);
  // Only a location inside a working folder is the server's to name.
  if (IsAcceptableCheckOutLocation(s, location)) SetWritable(location, false);
  return S_OK;
}

void GetCheckOutLocation(SessionState& s, const VaultFile& file, std::string* location) {
  QueryProperties(s, file);
  if (s.mapPosition.AtEnd()) return;
  auto found = s.propertyMap.find("CheckOutLocation");
  if (found != s.propertyMap.end()) *location = found->second;
}

HRESULT UpdateCheckOutLocation(SessionState& s, const VaultFile& file,
                               const std::string& localPath) {
  const VaultLocation& at = file.at;
  // Written out by hand with the file name before the path, the reverse of the order FilePageUrl
  // gives.
  std::string url = at.server + at.codeDir + "/ui/checkout.asp?filename=" +
                    EncodeQueryValue(file.name) + "&path=" + EncodeQueryValue(at.vaultPath) +
                    "&action=location&location=" + EncodeQueryValue(localPath) +
                    "&machineName=" + MachineName();
  std::optional<std::string> answer;
  return FAILED(IssueRequest(s, url, &answer)) ? E_FAIL : S_OK;
}

}  // namespace dovetail
