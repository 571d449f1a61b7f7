/*
 * Finishes the check-in of one uploaded file: it notes the vault identity of the local copy,
 * reports the file to the action group while a hook is active, and folds both results into one.
 */
#include "checkin/after_checkin.h"

#include "actions/action_group.h"
#include "platform/files.h"

namespace dovetail {

HRESULT AfterCheckIn(SessionState& s, const CheckinScope& c, const std::string& serverFolder, const UploadReceipt& receipt,
                     const std::string& localPath, const std::string& actionName,
                     const std::string& version, HRESULT uploadResult,
                     LocalCopyBatch* batch) {
  // A local copy deleted after the upload has no identity to remember.
  if (receipt.registered && FileExists(localPath)) {
    std::string serverPath = serverFolder + receipt.vaultName;
    if (batch == nullptr) {
      RememberLocalCopy(s, c.workspace, serverPath, localPath);
    } else {
      batch->Remember(serverPath, localPath);
    }
  }
  if (!c.actions.hookActive) return uploadResult;
  UniqueVariant name(MakeBstrVariant(actionName)), folder(MakeBstrVariant(serverFolder)),
      guid(MakeBstrVariant("")), revision(MakeBstrVariant(version));
  HRESULT action = AddFileToActionGroup(s, c.actions, *name, *folder, *guid, *revision);
  // A failed action wins. Otherwise an upload's S_FALSE outlives an action's S_OK, while after an
  // upload with S_OK the action's own code is returned.
  if (FAILED(action) || uploadResult == S_FALSE) return FAILED(action) ? action : S_FALSE;
  return action;
}

}  // namespace dovetail
