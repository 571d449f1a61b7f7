// UploadEngine: moves one local file into the vault as a new file or a new
// revision, or queues it while the session is in transaction mode.
//
// In direct mode the server hears, in this order: the checksum question
// ("checkIn" only; an unchanged file goes no further), the free-space
// question, the incoming-folder creation (once per open group), the transfer
// of the bytes, and the registration (not while a group is open: Commit
// registers the group). Afterwards the local copy is marked checked out
// again (keep), deleted (deleteAfterUpload) or made read-only.
#ifndef DOVETAIL_CHECKIN_UPLOAD_ENGINE_H_
#define DOVETAIL_CHECKIN_UPLOAD_ENGINE_H_

#include <cstdint>
#include <string>

#include "checkin/transaction_state.h"
#include "core/session_state.h"

namespace dovetail {

// What became of the file, for what follows an upload.
struct UploadReceipt {
  bool registered = false;  // the server registered the bytes as a file or revision
  std::string vaultName;    // the file's name in upload.serverFolder once registered
};

// Uploads `upload` (its kind is not read). With TRANSACTION_MODE in
// `modeFlags` appends a copy to transactionQueue, updates pendingGroupRecord
// while upload.groupOpen, sends nothing and returns S_OK. Otherwise returns
// S_OK (or another non-negative result) when the file was registered or found
// unchanged, S_FALSE when the server left the registration unanswered, and a
// failure with the reason in the error list. Writes back upload.localPath
// when it derived it and upload.version when the server answered a revision.
HRESULT UploadEngine(SessionState& s, const CheckinScope& c, QueuedUpload& upload, std::int32_t modeFlags,
                     UploadReceipt* receipt = nullptr);

// The name under which the engine stores `upload` in its server folder: the
// file name, or else the local file's own name, as a numbered copy's vault
// name. An empty upload.localPath is derived from the working folder without
// asking. E_FAIL when neither is given; the derivation's failure otherwise.
// A group registration names its last file by the same rule.
HRESULT UploadNames(SessionState& s, QueuedUpload& upload, std::string* name);

}  // namespace dovetail

#endif  // DOVETAIL_CHECKIN_UPLOAD_ENGINE_H_
