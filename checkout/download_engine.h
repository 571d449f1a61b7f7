// Bringing one vault file onto the local disk: downloading it, deciding
// whether an existing copy may stay, and finding the copy.
//
// Server folders are "/" server "/" vault folders "/" (ending with "/"); file
// names are one path element. An empty *localPath is derived (DeriveLocalPath)
// and written back; a given one is read with "\" as "/".
#ifndef DOVETAIL_CHECKOUT_DOWNLOAD_ENGINE_H_
#define DOVETAIL_CHECKOUT_DOWNLOAD_ENGINE_H_

#include <string>

#include "core/session_state.h"
#include "core/vault_path.h"

namespace dovetail {

// Downloads `file` into *localPath. The file arrives in
// a temporary file beside the local copy and replaces it only when the whole
// transfer completed; a failure leaves the old copy and its read-only bit as
// they were and removes the temporary file. The new copy is writable, its
// modification time the time of the download; documents of the CAD
// application (IsCadDocument) get the check-out time stamped. `showProgress` shows the window
// unless HEADLESS or NO_PROGRESS_BARS. S_OK after a completed download;
// E_FAIL with the reason recorded (refused while another transfer runs,
// before anything is sent; a refused or undetermined local path, before
// anything is sent or touched); the failure of the timed transfer.
HRESULT DownloadFile(SessionState& s, const VaultFile& file, std::string* localPath,
                     bool showProgress);

// Decides whether the local copy of `file` may stay. S_OK with
// *upToDate: false when there is no copy, when its checksum or size, date and
// "Rev" differ from the server's, or when a writable copy may be overwritten
// (HEADLESS, or an explicit yes to question 146); true when it matches or
// the user keeps the writable copy (no, or a question that could not be
// shown). 1 with *upToDate true when the user cancelled. E_FAIL when the
// status page cannot be asked (*upToDate true), the copy's status cannot be
// read, or no local path can be had (nothing asked of the server).
HRESULT CompareWithServer(SessionState& s, const VaultFile& file, std::string* localPath,
                          bool* upToDate);

// True iff the local copy exists; an empty *localPath is derived without
// asking anybody, a stored copy placed with the file it belongs to.
bool LocalCopyExists(SessionState& s, const VaultFile& file, std::string* localPath);

}  // namespace dovetail

#endif  // DOVETAIL_CHECKOUT_DOWNLOAD_ENGINE_H_
