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

#include "actions/action_group.h"
#include "workspace/workspace_state.h"

namespace dovetail {

// What a queued entry stands for.
constexpr std::int32_t kQueuedFileUpload = 0;
constexpr std::int32_t kQueuedGroupRegistration = 2;

struct QueuedUpload {
  std::int32_t kind = kQueuedFileUpload;  // or kQueuedGroupRegistration
  std::string serverFolder;  // ends with "/"
  std::string fileName;      // as given to the check-in; may be empty
  std::string localPath;
  std::string action;  // "checkIn", "addFile", "preview" or "markup"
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
