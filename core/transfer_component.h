// The component's side of the transfer client: creating it through class
// creation and reading the status of a running transfer.
#ifndef DOVETAIL_CORE_TRANSFER_COMPONENT_H_
#define DOVETAIL_CORE_TRANSFER_COMPONENT_H_

#include "core/session_state.h"

namespace dovetail {

// Returned when the user agreed to install the missing client: still no client.
constexpr HRESULT kTransferClientInstallOffered = 1114;

// Creates s.transferClient when it is null. E_FAIL when the class cannot be
// created (after asking question 101 unless HEADLESS), or
// kTransferClientInstallOffered when the user answered yes to it.
HRESULT CreateTransferClient(SessionState& s);

// 1 when the running transfer has finished, 0 while it runs, E_FAIL (with the
// client's errors or kTextInvalidResponse recorded) when its status cannot be read.
HRESULT CheckTransferStatus(SessionState& s);

}  // namespace dovetail

#endif  // DOVETAIL_CORE_TRANSFER_COMPONENT_H_
