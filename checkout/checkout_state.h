// The check-out state of a vault file: marking it checked out on the server,
// undoing that, where its local copy lives, and the check-out a get runs
// (mark and download). Server folders end with "/"; file names are one path
// element; an empty *localPath is derived and written back.
#ifndef DOVETAIL_CHECKOUT_CHECKOUT_STATE_H_
#define DOVETAIL_CHECKOUT_CHECKOUT_STATE_H_

#include <string>

#include "core/session_state.h"
#include "core/vault_path.h"

namespace dovetail {

// Checks the file out to the session's user and brings its local copy up to
// date. S_OK when it is checked out with a current copy, when it already was
// and its copy exists, or when the user cancelled the overwrite question
// (then nothing is marked or downloaded). E_FAIL for a stored copy (message
// 148 unless HEADLESS; nothing recorded or sent), while a transfer runs
// (nothing sent), when the user name cannot be read, the comparison or the
// mark fails. When the download fails its failure is returned; the mark is
// undone only when this call made it.
HRESULT CheckOutAndGet(SessionState& s, const VaultFile& file, std::string* localPath);

// Marks the file checked out at *localPath from this machine. S_OK iff the
// server answered "S_OK"; E_FAIL with the client's errors, nothing (no
// answer, or no local path could be had), or the server's error text or text
// 129 recorded.
HRESULT MarkCheckedOut(SessionState& s, const VaultFile& file, std::string* localPath);

// Undoes the check-out on the server; on "S_OK" the copy at the check-out
// location the server reports is made read-only when that location lies
// inside a working folder. E_FAIL with the client's errors, or the server's
// error text or text 118 recorded.
HRESULT UndoCheckOut(SessionState& s, const VaultFile& file);

// Sets *location to the server's "CheckOutLocation" of the file when it has
// one; leaves it as passed otherwise. Earlier errors stay.
void GetCheckOutLocation(SessionState& s, const VaultFile& file, std::string* location);

// Tells the server the copy now lives at `localPath`. S_OK whatever the
// server answers; E_FAIL with the client's errors when it cannot be asked.
HRESULT UpdateCheckOutLocation(SessionState& s, const VaultFile& file,
                               const std::string& localPath);

}  // namespace dovetail

#endif  // DOVETAIL_CHECKOUT_CHECKOUT_STATE_H_
