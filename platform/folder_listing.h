// Reading folders and file sizes without following symbolic links, and
// removing files.
#ifndef DOVETAIL_PLATFORM_FOLDER_LISTING_H_
#define DOVETAIL_PLATFORM_FOLDER_LISTING_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dovetail {

enum class EntryKind { kFile, kFolder, kSymbolicLink, kOther };

// What a path names, the path itself and never the target of a link.
struct EntryStatus {
  EntryKind kind;
  std::uint64_t device;
  std::uint64_t inode;
  std::uint64_t size;  // bytes; meaningful for kFile
};

struct FolderEntry {
  std::string name;  // never "." or ".."
  EntryStatus status;
};

// The status of `path` as lstat sees it; nullopt when it cannot be read.
std::optional<EntryStatus> LinkStatus(const std::string& path);

// Sets *entries to the entries of the folder `path`, "." and ".." left out,
// in the order the system lists them, and *folder to the status of the folder
// that was opened. False when the folder cannot be read.
bool ListFolderEntries(const std::string& path, std::vector<FolderEntry>* entries,
                       EntryStatus* folder);

// Removes the file (or symbolic link) `path`. True iff it is gone.
bool RemoveFile(const std::string& path);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_FOLDER_LISTING_H_
