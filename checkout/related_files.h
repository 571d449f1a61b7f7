// Related files of a vault file (previews, derived and associated files, bills
// of materials, markup): the name the server gives one of them, and the
// key/value records the server lists about them.
//
// List answer of "/ui/list.asp": records each ended by "|", a record being
// key "?" value (the value may itself be value text "?" description); text
// after the last "|" is no record.
#ifndef DOVETAIL_CHECKOUT_RELATED_FILES_H_
#define DOVETAIL_CHECKOUT_RELATED_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "checkout/retrieval_state.h"
#include "core/session_state.h"

namespace dovetail {

// What the caller knows of the related file it asks about.
struct RelatedFileQuery {
  std::string serverPath;  // the base file: server name, vault folders, name ("/")
  std::string version;
  std::string extension;
  std::string id;
  std::string description;
};

// The kind bit of an ERelation value: the first set of PREVIEW_SMALL,
// PREVIEW_LARGE, PREVIEW_AGIF, DERIVED, BOM, ASSOCIATED, MARKUP; 0 for none.
// A related file is stored and fetched under the same kind.
std::int32_t RelatedKind(std::int32_t relation);

// The code sent as "&enum=" for an ERelation value, by its kind: small
// preview 1, derived 2, associated 3, large preview 5, animated preview,
// bill of materials and markup their own flag values (4, 256, 1024); a value
// of no kind goes unchanged.
std::int32_t RelationCode(std::int32_t relation);

// Asks the server for the vault path of one related file of `query`'s base
// file: *relatedPath = the base file's server prefix ("/srv") + the page's
// answer. S_OK, or S_FALSE when the answer names nothing (empty, or an error
// text, which is not recorded). An empty extension becomes "jpg" for code 1.
// A failed request is logged and sent once more; E_FAIL when that fails too
// (the client's errors recorded).
HRESULT ResolveRelatedFile(SessionState& s, const RelatedFileQuery& query, std::int32_t relation,
                           std::string* relatedPath);

// The body of GetRelatedFile: downloads the related file of `relation` into
// the local path *localFile holds (derived from the working folder when
// empty) and puts that path there. S_OK; S_FALSE when the server has no such
// file (*localFile unchanged); E_FAIL when the name query fails or names a
// path outside the vault folders (*localFile empty), the existence question
// cannot be sent (*localFile unchanged) or the download fails (*localFile
// empty). E_POINTER for a null localFile.
HRESULT FetchRelatedFile(SessionState& s, const RelatedFileQuery& query, std::int32_t relation,
                         VARIANT* localFile);

// True iff `path` names a vault file without stepping anywhere else: it is no
// error text, begins with "/", and no segment is empty, "." or "..".
bool IsPlainVaultPath(std::string_view path);

// The body of GetRelatedFileInfo: fills relatedInfoMap from the list answer
// for `query` and `infoKind` (sent as its decimal number) and starts
// relatedInfoPosition on it. S_FALSE for an empty answer. E_FAIL when the
// request fails (the client's errors, or text 115 with 5116) or the answer is
// an error text (recorded with 5114); the map is then empty.
HRESULT QueryRelatedFileInfo(SessionState& s, RetrievalState& r, const RelatedFileQuery& query,
                             std::int32_t infoKind);

// The body of GetNextRelatedFileInfo: the record at relatedInfoPosition,
// which moves on; its value is split at the first "?" into value and
// description (no "?": the whole text is the value). A record without any "?"
// reads as an empty key and value with the record as description. S_FALSE
// with the three values empty at the end; E_POINTER for a null out-pointer.
HRESULT NextRelatedFileInfo(RetrievalState& r, VARIANT* key, VARIANT* value, VARIANT* description);

}  // namespace dovetail

#endif  // DOVETAIL_CHECKOUT_RELATED_FILES_H_
