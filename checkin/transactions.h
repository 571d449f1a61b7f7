// Sending the check-ins queued in transaction mode: each file in the order it
// was queued, and the closing registration of each group behind its files.
#ifndef DOVETAIL_CHECKIN_TRANSACTIONS_H_
#define DOVETAIL_CHECKIN_TRANSACTIONS_H_

#include "checkin/transaction_state.h"
#include "core/session_state.h"

namespace dovetail {

// The body of Commit: uploads the queued files now and registers their
// groups. S_OK when the queue is empty. A failing entry discards every entry
// still queued and gives its failure; a group registration the server leaves
// unanswered gives S_FALSE and keeps the entries behind it for the next
// Commit. groupText is empty after each group registration and after a discard.
HRESULT CommitQueue(SessionState& s, const CheckinScope& c);

}  // namespace dovetail

#endif  // DOVETAIL_CHECKIN_TRANSACTIONS_H_
