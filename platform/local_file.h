// The local-file operations of downloads and check-outs: status,
// the read-only bit, modification time, temporaries beside a file, and
// reading a whole file block by block. A symbolic link at the last component
// is never written through: the operations that change a file refuse one.
#ifndef DOVETAIL_PLATFORM_LOCAL_FILE_H_
#define DOVETAIL_PLATFORM_LOCAL_FILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace dovetail {

struct LocalFileStatus {
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;  // since 1970-01-01 00:00 UTC
  std::int64_t modifiedNanoseconds = 0;
  bool readOnly = false;  // no write permission bit is set
  bool symbolicLink = false;
};

// The status of `path` itself (a symbolic link is not followed); nullopt when
// it cannot be read.
std::optional<LocalFileStatus> ReadLocalFileStatus(const std::string& path);

// Clears every write permission bit (readOnly) or gives the owner write
// permission back; other mode bits stay. False when `path` cannot be changed
// or is a symbolic link.
bool SetLocalReadOnly(const std::string& path, bool readOnly);

// Sets the modification time of `path` to now. False on failure or for a
// symbolic link.
bool TouchLocalFile(const std::string& path);

// A temporary copy beside a file, held locked (LockOwnTemporary) while
// `lock` is open, so that RemoveAbandonedTemporaries leaves it alone until
// its owner is gone.
struct LockedTemporary {
  std::string path;
  UniqueFd lock;
};

// Creates an empty file in the folder of `path`, named as WriteFileAtomically
// names its copies and with the mode a replacement of `path` should have
// (that of `path` with owner write, or a new file's), locked until the
// result's lock closes; nullopt (errno set) when it cannot be created.
std::optional<LockedTemporary> CreateTemporaryBeside(const std::string& path);

// As CreateTemporaryBeside, under one of a few names of the file's own
// (`path` + ".part00" to ".part15", the first one free), taking over a name
// whose earlier owner is gone, and removing the abandoned ones after the name
// taken up to the first free one: so what a killed writer left is found by
// trying those names, without listing the folder (which is listed only to
// remove what a writer of an abandoned copy left beside it). When live
// writers hold every name, a temporary of CreateTemporaryBeside, after
// removing the abandoned copies the folder holds beside `path`.
std::optional<LockedTemporary> ClaimTemporaryBeside(const std::string& path);

// Renames `from` over `to` (a symbolic link at `to` is replaced, never
// followed). False (errno set) on failure.
bool ReplaceLocalFile(const std::string& from, const std::string& to);

// Removes the file `path`; false when it could not be removed.
bool RemoveLocalFile(const std::string& path);

// Reads the file at `path` as up to `maximumParts` consecutive parts of at
// least `minimumPartBytes` each (one part for a smaller or special file), each
// on a thread of its own: `consume(part, data, size)` sees every byte of each
// part in order, parts concurrently; the last part goes on to the end of the
// file. Returns 0 when every part was read, else the errno of a failure.
using PartConsumer = std::function<void(int part, const unsigned char* data, std::size_t size)>;
int ReadFileInParts(const std::string& path, std::int64_t minimumPartBytes, int maximumParts,
                    const PartConsumer& consume);

// Seconds since 1970-01-01 00:00 UTC by the system's wall clock.
std::int64_t WallClockSeconds();

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_LOCAL_FILE_H_
