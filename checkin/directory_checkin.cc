#include "checkin/directory_checkin.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "checkin/after_checkin.h"
#include "checkin/upload_engine.h"
#include "checkin/upload_names.h"
#include "checkout/local_copy_identity.h"
#include "core/error_numbers.h"
#include "core/session_errors.h"
#include "queries/namespace_operations.h"

namespace dovetail {

namespace {

// The number after a name's last ".", without leading zeros; nullopt when
// that text is empty or not all digits.
std::optional<std::string_view> CopyNumber(std::string_view name, std::size_t dot) {
  std::string_view digits = name.substr(dot + 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

// Sorts by stem, then by copy number as a number, then by the whole name.
struct WalkKey {
  std::string_view stem;
  std::string_view number;  // no leading zeros; empty for an unnumbered name
  bool numbered;
  std::string_view name;

  explicit WalkKey(std::string_view entryName) : stem(entryName), numbered(false), name(entryName) {
    std::size_t dot = entryName.rfind('.');
    if (dot == std::string_view::npos) return;
    if (std::optional<std::string_view> n = CopyNumber(entryName, dot)) {
      stem = entryName.substr(0, dot);
      number = *n;
      numbered = true;
    }
  }
  friend bool operator<(const WalkKey& a, const WalkKey& b) {
    return std::make_tuple(a.stem, a.numbered, a.number.size(), a.number, a.name) <
           std::make_tuple(b.stem, b.numbered, b.number.size(), b.number, b.name);
  }
};

class FolderWalk {
 public:
  FolderWalk(SessionState& s, const CheckinScope& c, const FolderCheckIn& options)
      : s_(s), c_(c), options_(options), rememberedCopies_(s, c.workspace) {}

  // Checks in `localFolder` below `serverFolder`, then remembers the local
  // copies of every file checked in (also when the walk failed).
  HRESULT Run(const std::string& serverFolder, const std::string& localFolder) {
    HRESULT r = Walk(serverFolder, localFolder, nullptr, 0);
    rememberedCopies_.Save();
    return r;
  }

 private:
  // Checks in `localFolder` below `serverFolder`; `expected` is what the
  // parent's listing saw at that path (null for the folder the caller named).
  HRESULT Walk(const std::string& serverFolder, const std::string& localFolder,
               const EntryStatus* expected, int depth);

  HRESULT CheckInFile(const std::string& folder, const std::string& localPath,
                      const std::string& entryName);

  SessionState& s_;
  CheckinScope c_;
  const FolderCheckIn& options_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> visited_;
  // The cache entries of the files checked in, written with one save when
  // the walk ends.
  LocalCopyBatch rememberedCopies_;
};

HRESULT FolderWalk::Walk(const std::string& serverFolder, const std::string& localFolder,
                         const EntryStatus* expected, int depth) {
  if (depth >= kMaxFolderDepth) {
    s_.errorList.Insert(kErrorUploadFailed, "ERROR: The folder '" + localFolder +
                                                "' lies more than " +
                                                std::to_string(kMaxFolderDepth) +
                                                " levels deep and was not checked in.");
    return E_FAIL;
  }
  std::string leaf = LastSegment(localFolder);
  std::string answer;
  if (FAILED(CreateVaultFolder(s_, serverFolder, leaf, &answer))) return E_FAIL;
  HRESULT r = S_OK;
  std::string folder = serverFolder + leaf + "/";
  std::vector<FolderEntry> entries;
  EntryStatus opened;
  if (!ListFolderEntries(localFolder, &entries, &opened)) return E_FAIL;
  // A folder swapped for another since its parent was listed is not walked.
  if (expected != nullptr &&
      (opened.device != expected->device || opened.inode != expected->inode)) {
    return E_FAIL;
  }
  visited_.insert({opened.device, opened.inode});
  SortForCheckIn(entries);
  for (const FolderEntry& entry : entries) {
    std::string path = localFolder + "/" + entry.name;
    if (entry.status.kind == EntryKind::kFile) {
      r = CheckInFile(folder, path, entry.name);
    } else if (entry.status.kind == EntryKind::kFolder && options_.recurse &&
               !visited_.count({entry.status.device, entry.status.inode})) {
      r = Walk(folder, path, &entry.status, depth + 1);
    }
    // Symbolic links and special files are never uploaded: a later chmod or
    // delete of the local copy would act on what they point to.
    if (FAILED(r)) return r;
  }
  return r;
}

HRESULT FolderWalk::CheckInFile(const std::string& folder, const std::string& localPath,
                                const std::string& entryName) {
  QueuedUpload file;
  file.serverFolder = folder;
  file.fileName = options_.fileName;
  file.localPath = localPath;
  file.action = options_.action;
  file.version = options_.version;  // every file gets the caller's version text
  file.comment = options_.comment;
  file.groupOpen = c_.transactions.groupOpen;
  file.keep = options_.keep;
  file.deleteAfterUpload = options_.deleteAfterUpload;
  UploadReceipt receipt;
  HRESULT r = UploadEngine(s_, c_, file, s_.modeFlags, &receipt);
  if (FAILED(r)) return r;
  std::string actionName = options_.fileName.empty() ? VersionedName(entryName) : options_.fileName;
  return AfterCheckIn(s_, c_, folder, receipt, localPath, actionName, options_.version, r,
                      &rememberedCopies_);
}

}  // namespace

void SortForCheckIn(std::vector<FolderEntry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    return WalkKey(a.name) < WalkKey(b.name);
  });
}

HRESULT DirectoryCheckIn(SessionState& s, const CheckinScope& c, const std::string& serverFolder,
                         const std::string& localFolder, const FolderCheckIn& options) {
  std::string folder = localFolder;
  folder.erase(folder.find_last_not_of('/') + 1);
  if (folder.empty()) return E_FAIL;  // the root, or no folder at all
  return FolderWalk(s, c, options).Run(serverFolder, folder);
}

}  // namespace dovetail
