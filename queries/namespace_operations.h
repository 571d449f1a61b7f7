// Changing the vault's namespace: folder creation, delete, rollback, move and
// rename of vault files. Each is one or two GETs of one page; none touches
// local files or the local cache.
//
// Paths are server paths (server name first, then vault folders); names are
// separate. A request that fails leaves only the transfer client's errors in
// the list (maybe none); a page error text is recorded with kErrorUnnumbered.
#ifndef DOVETAIL_QUERIES_NAMESPACE_OPERATIONS_H_
#define DOVETAIL_QUERIES_NAMESPACE_OPERATIONS_H_

#include <string>

#include "core/session_state.h"

namespace dovetail {

// Creates the folder `name` in `parentPath`. S_OK with *answer set to the
// page's answer text; E_FAIL otherwise.
HRESULT CreateVaultFolder(SessionState& s, const std::string& parentPath, const std::string& name,
                          std::string* answer);

// Deletes (rollback false) or rolls back the file `name` in `path` after
// showing the page's own question as a Yes/No box (not in HEADLESS mode,
// where it counts as Yes). S_OK when done, S_FALSE when the user declined,
// E_FAIL on failure.
HRESULT DeleteOrRollback(SessionState& s, const std::string& path, const std::string& name,
                         bool rollback);

// Moves the file to the destination folder `newPath` (its server name is
// dropped: the source's server does the move) under `newName`. S_OK or E_FAIL.
HRESULT MoveVaultFile(SessionState& s, const std::string& path, const std::string& name,
                      const std::string& newPath, const std::string& newName);

// Renames the file, possibly into another folder. Refuses with kTextNameExistsInFolder when
// the destination exists and is not the file itself (compared without regard
// to case). S_OK or E_FAIL.
HRESULT RenameVaultFile(SessionState& s, const std::string& path, const std::string& name,
                        const std::string& newPath, const std::string& newName);

}  // namespace dovetail

#endif  // DOVETAIL_QUERIES_NAMESPACE_OPERATIONS_H_
