#include "checkin/transactions.h"

#include <optional>

#include "checkin/upload_engine.h"
#include "checkin/upload_names.h"
#include "checkout/checkout_state.h"
#include "core/error_numbers.h"
#include "core/request_layer.h"
#include "core/session_errors.h"
#include "core/string_table.h"
#include "core/vault_path.h"
#include "platform/files.h"
#include "platform/ui/user_interface.h"
#include "platform/url.h"

namespace dovetail {

namespace {

// The closing registration of a group: the last file queued in it, with the
// incoming folder that holds every file of the group. groupText is emptied
// whatever the answer, so no later upload reuses that folder.
HRESULT RegisterGroup(SessionState& s, const CheckinScope& c, QueuedUpload& group) {
  // The name and location the engine gave the group's last file.
  std::string name;
  UploadNames(s, group, &name);
  VaultLocation at = Locate(s, group.serverFolder);
  std::string call = FilePageUrl(at, "/ui/checkin.asp", name) +
                     "&incoming=" + EncodeQueryValue(c.transactions.groupText) +
                     "&action=" + std::string(UploadActionName(group.action));
  if (group.action == UploadAction::kAddFile) {
    call += "&location=" + EncodeQueryValue(group.localPath) +
            "&machineName=" + MachineNameForUrl(ComputerName());
  }
  if (!group.version.empty()) call += "&revision=" + EncodeQueryValue(group.version);
  if (!group.comment.empty()) call += "&comment=" + EncodeQueryValue(group.comment);
  std::optional<std::string> answer;
  HRESULT sent = SendRequest(s, call, &answer);
  c.transactions.groupText.clear();
  if (FAILED(sent)) {
    LogError(sent, "Here is the call that was made: " + UrlWithoutCredentials(call));
    if (FAILED(PullTransferErrors(s))) {
      RecordIfError(s, LoadText(kTextNoGroupConfirmation), kErrorNoUploadConfirmation);
    }
    return E_FAIL;
  }
  std::string text = answer.value_or("");
  if (text == "S_OK") {
    if (group.keep) MarkCheckedOut(s, LocateFile(s, group.serverFolder, name), &group.localPath);
    return S_OK;
  }
  if (text.empty()) {
    ShowMessage(s, LoadText(kTextNoGroupResponse), MB_ICONEXCLAMATION | MB_OK);
    return S_FALSE;
  }
  return ReportError(s, text, LoadText(kTextGroupUploadFailed), kErrorRegistrationFailed);
}

// Throws away the entries still queued, and the incoming folder they would have used.
void DiscardQueue(const CheckinScope& c) {
  c.transactions.transactionQueue.clear();
  c.transactions.groupText.clear();
}

}  // namespace

HRESULT CommitQueue(SessionState& s, const CheckinScope& c) {
  while (!c.transactions.transactionQueue.empty()) {
    std::unique_ptr<QueuedUpload> entry = std::move(c.transactions.transactionQueue.front());
    c.transactions.transactionQueue.pop_front();
    if (entry->kind == QueuedKind::kGroupRegistration) {
      HRESULT r = RegisterGroup(s, c, *entry);
      if (r == S_FALSE) return S_FALSE;  // later entries wait for the next Commit
      if (FAILED(r)) {
        DiscardQueue(c);
        return E_FAIL;
      }
      continue;
    }
    HRESULT r = UploadEngine(s, c, *entry, DIRECT_MODE);
    if (FAILED(r)) {
      DiscardQueue(c);
      return r;
    }
    // An upload outside a group keeps its incoming folder to itself.
    if (!entry->groupOpen) c.transactions.groupText.clear();
  }
  return S_OK;
}

}  // namespace dovetail
