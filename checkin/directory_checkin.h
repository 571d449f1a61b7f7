// DirectoryCheckIn: checks in every file of a local folder, and with
// `recurse` of its subfolders, recreating the folders in the vault.
//
// The walk reads the folders without following symbolic links: a link is
// never uploaded or descended into, a folder met a second time (a bind
// mount) is skipped, and a walk of more than kMaxFolderDepth levels fails.
// Entries are taken sorted by name, numbered copies by their number
// ('part.prt.9' before 'part.prt.10'), files and subfolders in one pass.
#ifndef DOVETAIL_CHECKIN_DIRECTORY_CHECKIN_H_
#define DOVETAIL_CHECKIN_DIRECTORY_CHECKIN_H_

#include <string>
#include <vector>

#include "checkin/transaction_state.h"
#include "core/session_state.h"
#include "platform/folder_listing.h"

namespace dovetail {

constexpr int kMaxFolderDepth = 256;

// What every file of a folder check-in is uploaded with.
struct FolderCheckIn {
  std::string fileName;  // the one vault name of every file; empty: each file's own
  UploadAction action = UploadAction::kCheckIn;  // or kAddFile
  bool keep = false;
  std::string version;
  std::string comment;
  bool deleteAfterUpload = false;
  bool recurse = false;
};

// Creates the vault folder named after `localFolder` below `serverFolder`
// and checks its files in. Returns the last step's result, or the first
// failure, which stops the walk (files already checked in stay so).
HRESULT DirectoryCheckIn(SessionState& s, const CheckinScope& c, const std::string& serverFolder,
                         const std::string& localFolder, const FolderCheckIn& options);

// Sorts `entries` in the walk's order.
void SortForCheckIn(std::vector<FolderEntry>& entries);

}  // namespace dovetail

#endif  // DOVETAIL_CHECKIN_DIRECTORY_CHECKIN_H_
