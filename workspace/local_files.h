// Local copies on disk as the get and check-in operations leave them: their
// write permission and their folders. Paths are read as the caller gave them,
// "\\" as "/".
#ifndef DOVETAIL_WORKSPACE_LOCAL_FILES_H_
#define DOVETAIL_WORKSPACE_LOCAL_FILES_H_

#include <string>

#include "platform/automation/hresult.h"

namespace dovetail {

// Gives the owner write permission back (writable) or clears every write bit.
// S_OK when the file exists (a symbolic link is never changed); E_FAIL when
// the path is empty or names nothing.
HRESULT SetWritable(const std::string& localPath, bool writable);

// Creates the folder and its missing parents; failures are ignored.
void CreateLocalFolders(const std::string& folderPath);

}  // namespace dovetail

#endif  // DOVETAIL_WORKSPACE_LOCAL_FILES_H_
