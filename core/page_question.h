// One GET of a page, with the two ways of explaining its failures.
#ifndef DOVETAIL_CORE_PAGE_QUESTION_H_
#define DOVETAIL_CORE_PAGE_QUESTION_H_

#include <cstdint>
#include <optional>
#include <string>

#include "core/session_state.h"

namespace dovetail {

// Sends `url` through the transfer client. S_OK with *answer set (nullopt when
// the page answered nothing at all). When the call fails: E_FAIL, with the
// client's errors moved into the list, or, when it held none, kTextFailedToConnect
// ("ERROR: Failed to connect to server.") recorded with `number`; then
// *clientErrors (when not null) tells whether the client's errors were there.
HRESULT AskPage(SessionState& s, const std::string& url, std::int32_t number,
                std::optional<std::string>* answer, bool* clientErrors = nullptr);

// Sends `url`; when that fails, logs `logText` with the failure's code, drops
// the client's errors of that attempt and sends it once more. S_OK with
// *answer as AskPage gives it; E_FAIL when the second attempt fails too, with
// the client's errors of that attempt moved into the list.
HRESULT AskPageTwice(SessionState& s, const std::string& url, const std::string& logText,
                     std::optional<std::string>* answer);

// Sends `url` through the transfer client; an answer of no text reads as
// empty text. S_OK with *answer set; E_FAIL when the call fails (only the
// client's errors are recorded, maybe none) or the answer is an error text
// (recorded with kErrorUnnumbered).
HRESULT FetchAnswer(SessionState& s, const std::string& url, std::string* answer);

}  // namespace dovetail

#endif  // DOVETAIL_CORE_PAGE_QUESTION_H_
