// The property sets of one local document (a compound file): opened for
// reading or for writing, named properties of the user-defined set read as
// text, and properties queued for writing, which Close stores.
//
// A document open for writing holds an exclusive advisory lock on the file
// and one open for reading a shared one, so a document another process has
// open for writing cannot be opened, and the other way round. Close of a
// document opened for writing with queued properties writes them into their
// sets (creating a set that is missing, replacing a property of the same key,
// keeping every other property, stream and storage as it was) and replaces
// the file atomically: a new file in the same folder, renamed over the old
// one. On any failure the document stays as it was.
#ifndef DOVETAIL_DOCPROPS_DOCUMENT_PROPERTIES_H_
#define DOVETAIL_DOCPROPS_DOCUMENT_PROPERTIES_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docprops/property_name_table.h"
#include "docprops/storage_errors.h"
#include "platform/automation/guid.h"
#include "platform/automation/propvariant.h"
#include "platform/unique_fd.h"

namespace dovetail {

class CompoundFile;
class PropertySetStream;

// The streams that hold the standard sets (the second one holds the
// user-defined set too).
extern const char kSummaryInformationStream[];
extern const char kDocumentSummaryInformationStream[];

class DocumentProperties {
 public:
  DocumentProperties();
  DocumentProperties(const DocumentProperties&) = delete;
  DocumentProperties& operator=(const DocumentProperties&) = delete;
  ~DocumentProperties();

  // Opens the document at `path`. Fails with STG_E_FILENOTFOUND for a missing
  // file (none is created), E_NOINTERFACE for a file that is no compound file,
  // STG_E_SHAREVIOLATION while another process has it open in a conflicting
  // way, STG_E_ACCESSDENIED without permission, and the structure check's
  // code for a damaged compound file.
  HRESULT Open(const std::string& path, bool forWriting);

  // The text of the user-defined property `name`; empty when it is missing or
  // anything fails.
  std::string ReadText(std::string_view name);

  // Queues a copy of `value` for the set and identifier `key` resolved to. E_FAIL for a key
  // whose set is not 1, 2 or 3.
  HRESULT Queue(const PropertySpec& key, const PROPVARIANT& value);

  // Stores what is queued (when open for writing), then releases the
  // document. Returns the failure that kept the queue from being stored.
  HRESULT Close();

 private:
  struct PendingProperty {
    std::uint32_t id;
    std::string name;
    UniquePropVariant value;
  };

  HRESULT OpenLocked(const std::string& path, bool forWriting);
  void Release();
  HRESULT StorePending();
  // The stream `streamName` with `byId` set in its standard set `standardSet`
  // and `byName` in the user-defined set, as stored.
  HRESULT UpdatedStream(const char* streamName, const GUID& standardSet,
                        const std::vector<PendingProperty>& byId,
                        const std::vector<PendingProperty>& byName, std::string* bytes) const;
  HRESULT ReplaceDocument(const std::map<std::string, std::string>& replacements) const;

  std::string path_;
  bool forWriting_ = false;
  UniqueFd fd_;  // the open document; closing it releases the lock
  std::unique_ptr<CompoundFile> storage_;
  std::unique_ptr<PropertySetStream> userDefinedStream_;  // holds the user-defined set, once read
  std::vector<PendingProperty> pendingProperties_[3];
};

}  // namespace dovetail

#endif  // DOVETAIL_DOCPROPS_DOCUMENT_PROPERTIES_H_
