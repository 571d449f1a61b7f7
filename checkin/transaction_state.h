// The state of the check-in operations in a session: the check-ins held back
// (the transaction queue of TRANSACTION_MODE, the group being built between
// BeginGroup and EndGroup; QueuedUpload is the record of one postponed
// check-in), and CheckinScope, everything a check-in touches beside the core
// session.
#ifndef DOVETAIL_CHECKIN_TRANSACTION_STATE_H_
#define DOVETAIL_CHECKIN_TRANSACTION_STATE_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "actions/action_group.h"
#include "workspace/workspace_state.h"

namespace dovetail {

// The server action an upload registers with: a new revision, a new file, or
// a related file of one of the two kinds the vault keeps.
enum class UploadAction { kCheckIn, kAddFile, kPreview, kMarkup };
// The action as the check-in page names it.
constexpr std::string_view UploadActionName(UploadAction action) {
  switch (action) {
    case UploadAction::kCheckIn: return "checkIn";
    case UploadAction::kAddFile: return "addFile";
    case UploadAction::kPreview: return "preview";
    case UploadAction::kMarkup: return "markup";
  }
  return "";
}

// What a queued entry stands for: one file, or the registration of a group.
enum class QueuedKind { kFileUpload, kGroupRegistration };

struct QueuedUpload {
  QueuedKind kind = QueuedKind::kFileUpload;
  std::string serverFolder;  // ends with "/"
  std::string fileName;      // as given to the check-in; may be empty
  std::string localPath;
  UploadAction action = UploadAction::kCheckIn;
  std::string version;
  std::string comment;
  std::string guid;
  bool groupOpen = false;
  bool keep = false;
  bool deleteAfterUpload = false;
};

struct TransactionState {
  std::deque<std::unique_ptr<QueuedUpload>> transactionQueue;
  bool groupOpen = false;
  std::string groupText;
  std::unique_ptr<QueuedUpload> pendingGroupRecord;
};

// What a check-in touches beside the core session: the transactions it
// queues into, the workspace whose local cache remembers the checked-in copy
// and the action group an open hook collects files into.
struct CheckinScope {
  TransactionState& transactions;
  WorkspaceState& workspace;
  ActionGroup& actions;
};

}  // namespace dovetail

#endif  // DOVETAIL_CHECKIN_TRANSACTION_STATE_H_
