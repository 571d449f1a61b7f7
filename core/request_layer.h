// Turning vault paths into page URLs, fetching pages, and starting uploads.
#ifndef DOVETAIL_CORE_REQUEST_LAYER_H_
#define DOVETAIL_CORE_REQUEST_LAYER_H_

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

// Splits the server name off `path` (which keeps its leading slash) and
// resolves it through serverMap: `server` is scheme "://" host, `codeDir`
// begins with "/". Always S_OK.
HRESULT SplitServerPath(const SessionState& s, std::string& path, std::string& server,
                        std::string& codeDir);
// Sets `method` to the upload method serverMap gives the server of `path`;
// leaves it unchanged when there is no entry.
void LookupUploadMethod(const SessionState& s, std::string_view path, std::string& method);
// Escapes "%", "#", '"', "&", "+", ";" and "@" (in that order); nothing else.
std::string EncodeQueryValue(std::string_view text);
// Fetches a page and leaves the client's errors where they are: the client's
// result, with *answer as IssueRequest gives it (empty text on failure).
HRESULT SendRequest(SessionState& s, const std::string& url, std::optional<std::string>* answer);
// Fetches a page. On failure pulls the client's errors and returns E_FAIL
// with an empty answer. On success *answer is the page's text, or nullopt
// when the page answered nothing at all.
HRESULT IssueRequest(SessionState& s, const std::string& url, std::optional<std::string>* answer);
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
