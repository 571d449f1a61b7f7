// Working-folder resolution for a session: the folder question uses the
// session's user interface and texts, and stores the answer as the object's
// own SetWorkingFolder method would.
#ifndef DOVETAIL_WORKSPACE_SESSION_FOLDERS_H_
#define DOVETAIL_WORKSPACE_SESSION_FOLDERS_H_

#include <string>
#include <string_view>

#include "core/session_state.h"

namespace dovetail {

// SetWorkingFolder for the session: a mapping that cannot be stored records
// an entry that says why (number kErrorRegistryStore).
HRESULT StoreWorkingFolder(SessionState& s, std::string_view serverFolder,
                           std::string_view localFolder);

// ResolveLocalFolder for `serverFolder`, asking the user for a missing
// mapping when `prompt` is true and the session is not HEADLESS.
HRESULT ResolveSessionFolder(SessionState& s, std::string_view serverFolder,
                             std::string* localFolder, bool prompt);

}  // namespace dovetail

#endif  // DOVETAIL_WORKSPACE_SESSION_FOLDERS_H_
