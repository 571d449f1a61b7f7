// Who holds a vault file checked out: the two editor questions the get and
// check-out steps ask before they make a local copy writable.
//
// Both take the server file path as one text (server name, vault folders and
// file name; "\" or "/" as separators), run inside the caller's call frame and
// never empty the error list. On failure they leave their result untouched,
// so a caller that needs a value supplies its own default.
#ifndef DOVETAIL_QUERIES_EDITOR_QUERY_H_
#define DOVETAIL_QUERIES_EDITOR_QUERY_H_

#include <string>
#include <string_view>

#include "core/session_state.h"
#include "core/vault_path.h"

namespace dovetail {

// Asks who holds `serverFile` checked out. S_OK with *editor set to the page's
// answer unchanged (the holder's user name). E_FAIL when the call fails
// (recorded: the client's errors, or kTextFailedToConnect with kErrorInfoCannotConnect), when the
// page answers nothing (nothing recorded) or with an error text (recorded with kErrorUnnumbered).
HRESULT QueryEditor(SessionState& s, std::string_view serverFile, std::string* editor);
// QueryEditor for a file already located.
HRESULT QueryEditor(SessionState& s, const VaultFile& file, std::string* editor);

// Asks whether the requesting user holds `serverFile` checked out. S_OK with
// *isEditor true iff the page answered exactly "S_OK" (no answer reads as
// false). E_FAIL when the call fails (recorded: the client's errors, or
// kTextFailedToConnect with kErrorEditorCheckCannotConnect) or the page answers with an error text
// (recorded with kErrorUnnumbered).
HRESULT QueryIsEditor(SessionState& s, std::string_view serverFile, bool* isEditor);
// QueryIsEditor for a file already located.
HRESULT QueryIsEditor(SessionState& s, const VaultFile& file, bool* isEditor);

}  // namespace dovetail

#endif  // DOVETAIL_QUERIES_EDITOR_QUERY_H_
