// Files, folders and the machine facts the component reads from the system.
// Paths are UTF-8; on Windows "\" and "/" both separate names and the
// backend hands the system their UTF-16 form.
#ifndef DOVETAIL_PLATFORM_FILES_H_
#define DOVETAIL_PLATFORM_FILES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dovetail {

// Reads the whole file into *data. Returns false (with errno set) on failure.
bool ReadWholeFile(const std::string& path, std::string* data);

// Reads a file that may change what the program does (configuration, texts)
// only when no other user could have written it: a regular file, not a
// symbolic link, owned by root or the effective user, and writable by neither
// its group nor others. kRefused sets *reason.
enum class ProtectedRead { kRead, kMissing, kRefused };
ProtectedRead ReadProtectedFile(const std::string& path, std::string* data, std::string* reason);

// Appends `data` in one write to the file at `path`, which is created
// readable and writable by its owner only when missing. Writes nothing and
// returns false unless the opened file is a regular file with one link, owned
// by the effective user: a symbolic link is never followed, and a hard link
// another user placed at `path` never makes this append to that user's file.
bool AppendToOwnFile(const std::string& path, std::string_view data);

// Replaces `path` by a file holding `data`: the data is written to a new file
// in the same folder, flushed to disk, then renamed over `path`. On failure
// `path` is untouched, the temporary file is removed and false is returned.
// `mode` is used for a file that does not exist yet.
bool WriteFileAtomically(const std::string& path, std::string_view data, unsigned mode = 0644);

// Removes the temporary files that WriteFileAtomically leaves beside `path`
// when its writer dies mid-write, and the temporaries of those (a copy
// written into a temporary makes one of its own). REQUIRES: the caller holds
// the lock that every writer of `path` holds, so that no write is in progress.
void RemoveStaleTemporaries(const std::string& path);

// Removes the temporary copies beside `path` (named as RemoveStaleTemporaries
// finds them) whose writers are gone: a writer that takes no common lock
// holds an exclusive flock on its copy while it writes (LockOwnTemporary),
// so a copy that can be locked is abandoned.
void RemoveAbandonedTemporaries(const std::string& path);
// Marks the open temporary copy `fd` as being written, until it is closed.
bool LockOwnTemporary(int fd);

// What tells one version of a file from another: its identity, its size and
// its modification time at full precision.
struct FileStamp {
  std::uint64_t device;
  std::uint64_t inode;
  std::int64_t size;
  std::int64_t modifiedSeconds;
  std::int64_t modifiedNanoseconds;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// The stamp of the file at `path`; nullopt when it cannot be read.
std::optional<FileStamp> StampOf(const std::string& path);

// The folder part of `path` ("." when it has none).
std::string ParentFolder(const std::string& path);
bool FileExists(const std::string& path);
bool IsDirectory(const std::string& path);
// Creates `path` and its missing parents. Returns true iff it exists afterwards.
bool CreateFolders(const std::string& path);

// The temporary folder: TEMP, then TMP, then TMPDIR, then "/tmp" (on
// Windows: TEMP, TMP, then the system's temporary folder).
std::string TempFolder();
// The host name up to its first ".", upper case, at most 15 characters (on
// Windows: the computer's name, upper case).
std::string ComputerName();
// The value of an environment variable; empty when unset.
std::string EnvironmentValue(const char* name);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_FILES_H_
