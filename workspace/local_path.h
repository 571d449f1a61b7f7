// Where the local copy of a vault file lives. Every local path the get and
// check-out operations make from a server folder and a file name comes from
// DeriveLocalPath, which keeps it inside the working folder.
#ifndef DOVETAIL_WORKSPACE_LOCAL_PATH_H_
#define DOVETAIL_WORKSPACE_LOCAL_PATH_H_

#include <string>
#include <string_view>

#include "core/session_state.h"

namespace dovetail {

// True iff `name` can be one component of a local path: not empty, not "."
// or "..", without "/", "\", NUL or other control bytes, without a drive
// prefix ("C:").
bool IsSafeLocalName(std::string_view name);

// Stores in *localPath the working folder of `serverFolder` joined with
// `fileName`, asking the user for a missing mapping when `prompt` (and not
// HEADLESS); without `prompt` an unmapped folder gives the temporary folder.
// S_OK on success. E_ABORT when the user declined to choose a folder
// (nothing recorded). E_ACCESSDENIED when the name or a folder name from the
// server would lead outside the working folder (an "ERROR: ..." entry
// recorded). *localPath is changed only on success.
HRESULT DeriveLocalPath(SessionState& s, std::string_view serverFolder,
                        std::string_view fileName, bool prompt, std::string* localPath);

// A path the caller passed: "\" read as "/", otherwise as given.
std::string CallerLocalPath(std::string_view path);

// The path to work on for the local copy of `fileName`: *localPath as the
// caller gave it (CallerLocalPath), or, when empty, derived (asking for a
// missing working folder) and written back. S_OK; E_ACCESSDENIED as
// DeriveLocalPath; E_ABORT when the user declined to choose a folder (text
// 145 recorded). Nothing is touched on disk or asked of the server.
HRESULT UsableLocalPath(SessionState& s, std::string_view serverFolder,
                        std::string_view fileName, std::string* localPath, std::string* usable);

// A stored copy (an old revision, a preview) is named "<name>.!!<suffix>" or
// kept under a "_qxsDocCtrl" folder; these give the file and folder it belongs to.
// The name up to ".!!" when ".!!" occurs after its first character, else the name.
std::string OwnerFileName(std::string_view fileName);
// The folder up to "_qxsDocCtrl" (found without regard to case, the case of
// the folder kept), else the folder.
std::string OwnerFolder(std::string_view serverFolder);
// True iff `fileName` has ".!!" or `serverFolder` has "_qxsDocCtrl" (exact
// case), each after its first character.
bool IsStoredCopy(std::string_view serverFolder, std::string_view fileName);

// True iff the check-out location the server reports may be used as a local
// path: absolute, without "." or ".." components, inside a mapped working folder.
bool IsAcceptableCheckOutLocation(const SessionState& s, std::string_view location);

}  // namespace dovetail

#endif  // DOVETAIL_WORKSPACE_LOCAL_PATH_H_
