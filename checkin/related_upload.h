// Uploading a related file of a vault file (a preview, derived or associated
// file, bill of materials or markup) under the name that says its kind.
#ifndef DOVETAIL_CHECKIN_RELATED_UPLOAD_H_
#define DOVETAIL_CHECKIN_RELATED_UPLOAD_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "checkin/transaction_state.h"
#include "core/session_state.h"

namespace dovetail {

// The extension of a local file: the text after the last "." of its name
// (the part after the last "/" or backslash); empty when the name has no ".".
std::string LocalExtension(std::string_view localPath);

// `name` with "~" + `description` (without "!.#^?/\~%") + "~" put in before
// the kind marker: after the "#" of a server-made number, else after the
// last "!" before the marker, else in front. Unchanged for an empty description.
std::string MultiDerivedName(std::string_view name, std::string_view description);

struct RelatedTarget {
  std::string name;    // empty: the upload takes the local file's name
  UploadAction action = UploadAction::kPreview;  // or kMarkup
};

// Where a related file of `relation`'s kind for the base file serverFolder +
// baseName is stored: the name of its kind (derived and associated names are
// asked of the server; a failed or unusable answer gives an empty name), with
// the description put in under MULTI_DERIVED. REQUIRES: RelatedKind(relation) != 0.
RelatedTarget RelatedUploadTarget(SessionState& s, const std::string& serverFolder,
                                  const std::string& baseName, const std::string& localPath,
                                  std::int32_t relation, const std::string& version,
                                  const std::string& description);

// The body of UploadRelatedFile: uploads `localPath` as the related file of
// kind RelatedKind(relation) of `serverFile`, or queues it in transaction
// mode. S_OK also when no kind is set (nothing sent) or the registration was
// not answered; the engine's failure otherwise.
HRESULT SendRelatedFile(SessionState& s, const CheckinScope& c, const std::string& localPath,
                        const std::string& serverFile, std::int32_t relation,
                        const std::string& version, const std::string& description);

}  // namespace dovetail

#endif  // DOVETAIL_CHECKIN_RELATED_UPLOAD_H_
