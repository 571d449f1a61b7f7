/*
 * Reads and rewrites the property sets of a compound file through one locked descriptor. Open
 * takes the lock before it parses anything, and ReadText keeps the user-defined set after its
 * first successful parse. Queue only collects copies, which ReadText does not see. Close builds
 * complete replacement streams from them, writes a copy of the whole document to a temporary file
 * and renames that over the original, so a failure before the rename leaves the document
 * untouched.
 */
#include "docprops/document_properties.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "docprops/internal/compound_file.h"
#include "docprops/internal/compound_file_check.h"
#include "docprops/internal/property_set_stream.h"
#include "docprops/property_conversion.h"
#include "platform/files.h"

namespace dovetail {

// The octal escape ends after three digits. A hex escape would also take in the D that begins the
// second name.
const char kSummaryInformationStream[] = "\005SummaryInformation";
const char kDocumentSummaryInformationStream[] = "\005DocumentSummaryInformation";

namespace {

// Tries to open and lock a file that keeps being replaced under us this often.
constexpr int kOpenAttempts = 3;

HRESULT ResultOfErrno(int error) {
  switch (error) {
    case ENOENT: case ENOTDIR: return STG_E_FILENOTFOUND;
    case EACCES: case EPERM: case EROFS: case EISDIR: return STG_E_ACCESSDENIED;
    // flock with LOCK_NB reports a conflicting lock as EWOULDBLOCK, so callers see it as a sharing
    // violation.
    case EWOULDBLOCK: case ETXTBSY: return STG_E_SHAREVIOLATION;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    case ENOSPC: case EDQUOT: return STG_E_MEDIUMFULL;
    default: return E_FAIL;
  }
}

// An error without a code of its own, such as EIO, becomes a write fault here, while ENOSPC stays
// STG_E_MEDIUMFULL.
HRESULT WriteFailure(int error) {
  HRESULT hr = ResultOfErrno(error);
  return hr == E_FAIL ? STG_E_WRITEFAULT : hr;
}

// Gives the new file `to` the mode and, where permitted, the owner of `from`.
bool TakeOverAttributes(int from, int to) {
  struct stat st;
  // mkostemp creates files with mode 0600, so without this step a document shared with a group
  // would become private after a store.
  if (::fstat(from, &st) != 0 || ::fchmod(to, st.st_mode & 07777) != 0) return false;
  if (::fchown(to, st.st_uid, st.st_gid) != 0) {
    // Only a privileged process may give the file to another owner.
  }
  return true;
}

// Flushes a folder's entries, so that a rename into it survives a crash.
void SyncFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

DocumentProperties::DocumentProperties() = default;

DocumentProperties::~DocumentProperties() { Release(); }

HRESULT DocumentProperties::Open(const std::string& path, bool forWriting) {
  Release();
  path_ = path;
  forWriting_ = forWriting;
  HRESULT hr = OpenLocked(path, forWriting);
  // OpenLocked can fail after it has set fd_, for example on a missing signature, and the lock
  // must not outlive the failed open.
  if (FAILED(hr)) Release();
  return hr;
}

HRESULT DocumentProperties::OpenLocked(const std::string& path, bool forWriting) {
  // O_NONBLOCK keeps a read-only open of a FIFO from waiting for a writer; the regular-file check
  // below then refuses it.
  int flags = (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  for (int attempt = 0; attempt < kOpenAttempts && !fd_; ++attempt) {
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd) return ResultOfErrno(errno);
    struct stat opened, named;
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return E_NOINTERFACE;
    if (::flock(fd.get(), (forWriting ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      return ResultOfErrno(errno);
    }
    // A writer that replaced the file between our open and our lock leaves
    // us holding the old one; open the new one instead.
    if (::stat(path.c_str(), &named) == 0 && SameFile(opened, named)) fd_ = std::move(fd);
  }
  if (!fd_) return STG_E_SHAREVIOLATION;
  if (!HasCompoundFileSignature(fd_.get())) return E_NOINTERFACE;
  return CompoundFile::Open(fd_.get(), &storage_);
}

void DocumentProperties::Release() {
  userDefinedStream_.reset();
  storage_.reset();
  for (auto& queue : pendingProperties_) queue.clear();
  // The descriptor goes last, since storage_ was opened on it and closing it gives up the lock.
  fd_.Reset();
}

std::string DocumentProperties::ReadText(std::string_view name) {
  if (storage_ == nullptr) return "";
  if (userDefinedStream_ == nullptr) {
    std::string bytes;
    std::optional<PropertySetStream> parsed;
    // An absent stream gives S_FALSE, which is a success code, so the comparison has to be with
    // S_OK.
    if (storage_->ReadStream(kDocumentSummaryInformationStream, kMaxPropertySetStreamBytes,
                             &bytes) != S_OK ||
        FAILED(PropertySetStream::Parse(bytes, &parsed))) {
      return "";
    }
    userDefinedStream_ = std::make_unique<PropertySetStream>(std::move(*parsed));
  }
  const PropertySection* set = userDefinedStream_->Find(FMTID_UserDefinedProperties);
  if (set == nullptr) return "";
  std::optional<std::uint32_t> id = set->FindName(name);
  UniquePropVariant value;
  if (!id || FAILED(set->Read(*id, value.get()))) return "";
  return PropertyToText(*value);
}

HRESULT DocumentProperties::Queue(const PropertySpec& key, const PROPVARIANT& value) {
  if (key.set < kSummaryInformationSet || key.set > kUserDefinedSet) return E_FAIL;
  PendingProperty entry{key.id, key.set == kUserDefinedSet ? key.name : "", {}};
  HRESULT hr = PropVariantCopy(entry.value.get(), &value);
  if (FAILED(hr)) return hr;
  // Sets count from 1 and the array from 0: set 3 goes to index 2, which StorePending unpacks as
  // userDefined.
  pendingProperties_[key.set - 1].push_back(std::move(entry));
  return S_OK;
}

HRESULT DocumentProperties::Close() {
  HRESULT hr = S_OK;
  if (storage_ != nullptr && forWriting_) hr = StorePending();
  Release();
  return hr;
}

HRESULT DocumentProperties::StorePending() {
  const auto& [summary, documentSummary, userDefined] = pendingProperties_;
  std::map<std::string, std::string> replacements;
  if (!summary.empty()) {
    HRESULT hr = UpdatedStream(kSummaryInformationStream, FMTID_SummaryInformation, summary, {},
                               &replacements[kSummaryInformationStream]);
    if (FAILED(hr)) return hr;
  }
  // Both sets live in one stream and must be updated together. A second pass would start from the
  // stored bytes again and lose the first set's changes.
  if (!documentSummary.empty() || !userDefined.empty()) {
    HRESULT hr = UpdatedStream(kDocumentSummaryInformationStream, FMTID_DocSummaryInformation,
                               documentSummary, userDefined,
                               &replacements[kDocumentSummaryInformationStream]);
    if (FAILED(hr)) return hr;
  }
  return replacements.empty() ? S_OK : ReplaceDocument(replacements);
}

HRESULT DocumentProperties::UpdatedStream(const char* streamName, const GUID& standardSet,
                                          const std::vector<PendingProperty>& byId,
                                          const std::vector<PendingProperty>& byName,
                                          std::string* bytes) const {
  std::string stored;
  HRESULT hr = storage_->ReadStream(streamName, kMaxPropertySetStreamBytes, &stored);
  if (FAILED(hr)) return hr;
  std::optional<PropertySetStream> stream;
  // A missing stream starts out empty, whereas one that cannot be read or parsed ends the store,
  // so damaged properties are not overwritten.
  if (hr == S_FALSE) {
    stream.emplace();
  } else {
    hr = PropertySetStream::Parse(stored, &stream);
    if (FAILED(hr)) return hr;
  }
  // The standard set comes first; the user-defined set is the second one.
  PropertySection* set = stream->FindOrAdd(standardSet, 0);
  // Values are applied in queue order, so for an identifier queued twice the later value is set
  // last.
  for (const PendingProperty& p : byId) {
    hr = set->Set(p.id, *p.value);
    if (FAILED(hr)) return hr;
  }
  if (!byName.empty()) {
    set = stream->FindOrAdd(FMTID_UserDefinedProperties, 1);
    for (const PendingProperty& p : byName) {
      hr = set->SetNamed(p.name, *p.value);
      if (FAILED(hr)) return hr;
    }
  }
  *bytes = stream->Serialize();
  // This is the limit ReadStream is given, so a larger stream could not be read back.
  return bytes->size() <= kMaxPropertySetStreamBytes ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT DocumentProperties::ReplaceDocument(
    const std::map<std::string, std::string>& replacements) const {
  char resolved[PATH_MAX];
  // Resolving symbolic links makes the rename replace the file a link points to, not the link
  // itself.
  std::string target = ::realpath(path_.c_str(), resolved) != nullptr ? resolved : path_;
  std::string folder = ParentFolder(target);
  // Copies that a writer killed half-way left behind go first; this one is
  // locked until it is renamed, so no other writer takes it for abandoned.
  RemoveAbandonedTemporaries(target);
  // The copy sits beside the target because rename cannot cross file systems.
  std::string temporary = target + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return WriteFailure(errno);
  LockOwnTemporary(fd);
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return STG_E_WRITEFAULT;
  }
  HRESULT hr = storage_->WriteCopy(file, replacements);
  // fflush hands the buffered bytes to the kernel and fsync puts them on disk. Both come before
  // the rename, so that a crash cannot leave the document's name on an incomplete file.
  if (SUCCEEDED(hr) && (std::fflush(file) != 0 || ::fsync(fd) != 0)) hr = WriteFailure(errno);
  if (SUCCEEDED(hr) && !TakeOverAttributes(fd_.get(), fd)) hr = STG_E_WRITEFAULT;
  if (SUCCEEDED(hr) && ::rename(temporary.c_str(), target.c_str()) != 0) hr = WriteFailure(errno);
  // Closing comes after the rename because it also ends the lock on the temporary file.
  if (std::fclose(file) != 0 && SUCCEEDED(hr)) hr = WriteFailure(errno);
  if (FAILED(hr)) {
    ::unlink(temporary.c_str());
    return hr;
  }
  SyncFolder(folder);
  return S_OK;
}

}  // namespace dovetail
