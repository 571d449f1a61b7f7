// What follows the upload of one file of a check-in.
#ifndef DOVETAIL_CHECKIN_AFTER_CHECKIN_H_
#define DOVETAIL_CHECKIN_AFTER_CHECKIN_H_

#include <string>

#include "checkin/transaction_state.h"
#include "checkin/upload_engine.h"
#include "checkout/local_copy_identity.h"
#include "core/session_state.h"

namespace dovetail {

// Remembers the file's vault identity in the local cache when the server
// registered it and the local copy is still there (into *batch, when not
// null, for the caller to save), then, while a hook is open, adds
// `actionName` in `serverFolder` with `version` to the action group.
// Returns the hook action's failure, else `uploadResult` (S_FALSE stays
// S_FALSE) or the action's result. REQUIRES: uploadResult >= 0.
HRESULT AfterCheckIn(SessionState& s, const CheckinScope& c, const std::string& serverFolder, const UploadReceipt& receipt,
                     const std::string& localPath, const std::string& actionName,
                     const std::string& version, HRESULT uploadResult,
                     LocalCopyBatch* batch = nullptr);

}  // namespace dovetail

#endif  // DOVETAIL_CHECKIN_AFTER_CHECKIN_H_
