// The request layer: page requests (sent, answered, their failures explained)
// and the start and clean-up of uploads.
#ifndef DOVETAIL_CORE_REQUEST_LAYER_H_
#define DOVETAIL_CORE_REQUEST_LAYER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/session_state.h"

namespace dovetail {

// One file upload, as the upload engine builds it (empty for a download).
struct ServerRequest {
  std::string localFile;
  std::string targetUrl;
  std::string server;          // the page base of SplitServerPath
  std::string incomingToken;   // the groupText the server gave for the upload folder
  std::string codeDirectory;
  std::string vaultFolderPath;
  std::string fileName;
};

// Sends `url` through the transfer client and hands back its answer as the
// client gave it (null when the page answered nothing, or on failure); the
// client's result. Nothing is recorded.
HRESULT RequestText(SessionState& s, const std::string& url, UniqueBstr* answer);
// Fetches a page and leaves the client's errors where they are: the client's
// result, with *answer as IssueRequest gives it (empty text on failure).
HRESULT SendRequest(SessionState& s, const std::string& url, std::optional<std::string>* answer);
// Fetches a page. On failure pulls the client's errors and returns E_FAIL
// with an empty answer. On success *answer is the page's text, or nullopt
// when the page answered nothing at all.
HRESULT IssueRequest(SessionState& s, const std::string& url, std::optional<std::string>* answer);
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

// As FetchAnswer, for an answer handed to the caller as it came: *answer is
// the client's own text (an empty text when the page answered nothing), not
// converted on the way, so a large page costs no copies here.
HRESULT FetchAnswerForCaller(SessionState& s, const std::string& url, UniqueBstr* answer);

// Starts an upload (POST when verb is exactly "POST", else the client's other
// verb), retrying once. On failure records why, cleans up the incoming folder
// and returns E_FAIL.
HRESULT StartTransfer(SessionState& s, const ServerRequest& request, const std::string& verb);
// Asks the server to remove a half-created incoming folder. Records nothing.
HRESULT CleanUpUpload(SessionState& s, const std::string& server,
                      const std::string& incomingToken, const std::string& codeDir,
                      const std::string& folderPath);

}  // namespace dovetail

#endif  // DOVETAIL_CORE_REQUEST_LAYER_H_
