// The linked files of a vault file (the parts of an assembly): asking the
// server for them, and bringing each into its working folder.
//
// Links answer of "/Utilities/GetLinks.asp": "S_FALSE" or nothing for no
// links, an error text, or XML whose "file" elements two or more levels below
// the document element each name one file by its children "name", "vpath"
// (the server folder), "guid" and, optionally, "downloadvpath" (any letter
// case: the full server path to fetch instead of vpath + name).
#ifndef DOVETAIL_CHECKOUT_LINKED_FILES_H_
#define DOVETAIL_CHECKOUT_LINKED_FILES_H_

#include <string>

#include "checkout/local_copy_identity.h"
#include "checkout/retrieval_state.h"
#include "core/session_state.h"
#include "core/vault_path.h"

namespace dovetail {

// GUID to server path of each linked file; a later "file" with the same GUID
// replaces an earlier one.
using LinkMap = TextMap;

// Asks for the linked files of `linking` and adds them to
// *links. S_OK also for no links or an answer that is no XML. E_FAIL when the
// request fails (the client's errors recorded) or the answer is an error text
// (recorded without a number). The answer is read into a document of its
// own: the session's action and link documents are left alone.
HRESULT FetchLinkedFiles(SessionState& s, const VaultFile& linking, LinkMap* links);

// Brings every file of `links` into its working folder (checking each out
// when `checkOut`) and lists in linkedFileMap, local path to GUID, those whose
// local copy is now the server's or the user's own check-out; mapPosition
// then starts on it. The cache entries of downloaded copies go into *copies,
// for the caller to save. A file whose comparison was cancelled or failed,
// whose download failed (explained in the error list) or whose name would
// lead outside the working folder is left out; the others go on.
void GetLinkedFiles(SessionState& s, RetrievalState& r, const LinkMap& links, bool checkOut,
                    LocalCopyBatch* copies);

// The body of GetNextFile: the linked file at mapPosition (local path and
// GUID), which moves on. S_FALSE with both values empty at the end, and while
// the position belongs to the property map; E_POINTER for a null out-pointer.
HRESULT NextLinkedFile(SessionState& s, RetrievalState& r, VARIANT* localFile, VARIANT* guid);

}  // namespace dovetail

#endif  // DOVETAIL_CHECKOUT_LINKED_FILES_H_
