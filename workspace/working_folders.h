// The working-folder map: which local folder holds the files of a server
// folder. Two trees under HKEY_CURRENT_USER keep every mapping, one per
// direction; each key's default value is the other side:
//   Software\Brenlow\SILTMARSH\Working Folders\root\<server folder>
//   Software\Brenlow\SILTMARSH\Working Folders\reverse mapping\<local folder>
// A server folder without a key of its own uses the folder of its nearest
// mapped ancestor (the root tree's own key maps the whole vault), with the
// remaining names appended.
//
// Forms. A server folder is a vault path: "/" and "\" both separate, and it is
// kept with "\" and without leading separators (its key also without trailing
// ones). A local folder is a POSIX path in which a "\" is read as "/"; it is
// kept without trailing "/", and its reverse-tree key drops the leading "/".
// Stored values are read in full, whatever their length.
#ifndef DOVETAIL_WORKSPACE_WORKING_FOLDERS_H_
#define DOVETAIL_WORKSPACE_WORKING_FOLDERS_H_

#include <functional>
#include <string>
#include <string_view>

#include "platform/automation/hresult.h"
#include "platform/registry/registry.h"
#include "platform/ui/user_interface.h"

namespace dovetail {

// What ResolveLocalFolder needs to ask the user for a missing mapping.
struct WorkingFolderPrompt {
  UserInterface* ui = nullptr;  // null: no question is asked
  FolderDialogTexts texts;      // the dialog's caption, prompt and folder browser title
  std::string notSetText;       // the result text when the user cancels
  // Stores the chosen mapping (the object runs its own SetWorkingFolder method).
  std::function<void(const std::string& serverFolder, const std::string& chosenFolder)> store;
};

// Stores the mapping in both trees, in one change of the registry file.
// Returns E_INVALIDARG when a folder makes a key path beyond the registry's
// limits, E_FAIL when the registry cannot be written; either way nothing is
// written and *failure (when not null) says what failed.
HRESULT SetWorkingFolder(const Registry& registry, std::string_view serverFolder,
                         std::string_view localFolder, std::string* failure = nullptr);

// Stores in *localFolder the local folder of `serverFolder`. Returns S_OK with
// a folder ending in "/" when one is mapped or the user chose one through
// `prompt` (which then stores it); S_FALSE with TempFolder() when none is
// mapped and `prompt` is null; E_ABORT with prompt->notSetText when the user
// cancels or chooses nothing. Names "." and ".." of the server folder are
// never appended, so that the result stays inside the mapped folder.
HRESULT ResolveLocalFolder(const Registry& registry, std::string_view serverFolder,
                           std::string* localFolder, const WorkingFolderPrompt* prompt);

// The server folder mapped to `localFolder` or its nearest mapped ancestor,
// with "\" between names ("main\x\y\" when the names x and y were appended);
// "E_NOTFOUND" when none is mapped.
std::string ServerPathFromLocal(const Registry& registry, std::string_view localFolder);

}  // namespace dovetail

#endif  // DOVETAIL_WORKSPACE_WORKING_FOLDERS_H_
