// GetFile: bringing one vault file into its working folder, or changing its
// check-out state, and then its linked files when asked.
#ifndef DOVETAIL_CHECKOUT_GET_FILE_H_
#define DOVETAIL_CHECKOUT_GET_FILE_H_

#include <cstdint>
#include <string>

#include "checkout/retrieval_state.h"
#include "core/session_state.h"
#include "workspace/workspace_state.h"

namespace dovetail {

// Runs the one operation the first of MARKONLY, CHECKOUT, READONLY,
// UNDOCHECKOUT in `options` selects for `serverFile` (forward slashes), then
// the linked files when LINKEDFILES or CHECKOUT_LINKEDFILES is set. An empty
// *localPath is derived and written back (the check-out location after an
// undo). S_OK; S_FALSE when READONLY could not compare the local copy with
// the server; E_FAIL when no operation is selected, the operation fails, or
// the linked files of CHECKOUT_LINKEDFILES cannot be fetched.
HRESULT GetFileCore(SessionState& s, WorkspaceState& w, RetrievalState& r,
                    const std::string& serverFile, std::string* localPath, std::int32_t options);

// The body of GetFile: reads the arguments (text only from string variants),
// refuses GET_DIR and GET_SUB_DIRS with E_NOTIMPL, runs GetFileCore and puts
// the local path into *localFile (empty on failure). S_OK or E_FAIL, E_POINTER
// for a null localFile.
HRESULT GetFileMethod(SessionState& s, WorkspaceState& w, RetrievalState& r,
                      const VARIANT& serverFile, VARIANT* localFile, std::int32_t options);

}  // namespace dovetail

#endif  // DOVETAIL_CHECKOUT_GET_FILE_H_
