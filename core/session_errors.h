// Recording, showing and logging the errors of a session.
#ifndef DOVETAIL_CORE_SESSION_ERRORS_H_
#define DOVETAIL_CORE_SESSION_ERRORS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/session_state.h"

namespace dovetail {

// Records {number, serverText} when serverText is an error text, else
// {number, fallbackText}. Always returns E_FAIL.
HRESULT ReportError(SessionState& s, std::string_view serverText, std::string_view fallbackText,
                    std::int32_t number);
// Records {number, text} and returns E_FAIL when text is an error text;
// otherwise records nothing and returns S_OK.
HRESULT RecordIfError(SessionState& s, std::string_view text, std::int32_t number);
// Moves every pending error of the transfer client into the list so that they
// are read in the client's own order. S_OK iff at least one was moved.
HRESULT PullTransferErrors(SessionState& s);
// Drops every pending error of the transfer client.
void DiscardTransferErrors(SessionState& s);
// Shows a message box (caption kTextMessageCaption) after the error beep and returns the
// button pressed; in HEADLESS mode shows nothing and returns 0.
int ShowMessage(SessionState& s, const std::string& text, unsigned boxStyle);
// Appends an entry to "SiltMarshBrowserErrors.txt" in the folder named by TMP.
// Returns 1 when TMP is not set, else 0 (a file that cannot be written is not
// reported). The path has no length limit; a new file is readable by its
// owner only, and only a regular file of the effective user with one link is
// written (never a symbolic link, nor another user's file linked in its place).
int LogError(std::int32_t hresult, const std::string& text);
// The GetLastError method: the front entry, S_FALSE when there is none.
HRESULT GetLastError(SessionState& s, VARIANT* lErrNumber, VARIANT* bstrErrDescription);

}  // namespace dovetail

#endif  // DOVETAIL_CORE_SESSION_ERRORS_H_
