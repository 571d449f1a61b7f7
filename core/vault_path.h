// Vault addresses: vault paths taken apart, resolved to their server through
// serverMap, and the page URLs built from them.
#ifndef DOVETAIL_CORE_VAULT_PATH_H_
#define DOVETAIL_CORE_VAULT_PATH_H_

#include <string>
#include <string_view>

#include "core/session_state.h"

namespace dovetail {

struct FolderAndName {
  std::string folder;  // up to and including the last "/"; empty when there is none
  std::string name;    // after the last "/"
};

// Splits `path` after its last "/".
FolderAndName SplitAtLastSlash(std::string_view path);

// `path` with every "\" turned into "/".
std::string ForwardSlashes(std::string path);

// Splits the server name off `path` (which keeps its leading slash) and
// resolves it through serverMap: `server` is scheme "://" host, `codeDir`
// begins with "/".
void SplitServerPath(const SessionState& s, std::string& path, std::string& server,
                     std::string& codeDir);
// Sets `method` to the upload method serverMap gives the server of `path`;
// leaves it unchanged when there is no entry.
void LookupUploadMethod(const SessionState& s, std::string_view path, std::string& method);
// Escapes "%", "#", '"', "&", "+", ";" and "@" (in that order); nothing else.
std::string EncodeQueryValue(std::string_view text);
// A name or vault folder as it goes into a download URL: "%", "#", "?" and
// control bytes escaped (spaces and bytes above 0x7F are escaped on the wire).
std::string EncodeDownloadPath(std::string_view path);

// A server path resolved by SplitServerPath: the page base of its server and
// the vault path that remains (with its leading "/").
struct VaultLocation {
  std::string server;
  std::string codeDir;
  std::string vaultPath;
};

// `serverPath` resolved by SplitServerPath.
VaultLocation Locate(const SessionState& s, std::string serverPath);

// One vault file, located once where a method takes its argument apart: the
// server folder as named ("/" server "/" vault folders "/"), the file name,
// and the folder resolved by Locate.
struct VaultFile {
  std::string serverFolder;
  std::string name;
  VaultLocation at;

  // serverFolder + name, the server file as the caller named it.
  std::string ServerFile() const { return serverFolder + name; }
  // True iff the text form of ServerFile() ("\" read as "/", located as a
  // whole path) names the same place: no "\", and a server in the folder.
  bool LocatesAsText() const {
    return ServerFile().find('\\') == std::string::npos &&
           serverFolder.find('/', 1) != std::string::npos;
  }
};

// `serverFolder` resolved by Locate, with `name` kept beside it.
VaultFile LocateFile(const SessionState& s, std::string serverFolder, std::string name);
// `serverFile` split after its last "/" (SplitAtLastSlash), then located.
VaultFile LocateFile(const SessionState& s, std::string_view serverFile);

// base + page + "?" + parameter + "=" + escaped `value`.
std::string QueryUrl(std::string_view base, std::string_view page, std::string_view parameter,
                     std::string_view value);
// server + code directory + page + "?" + parameter + "=" + escaped `value`.
std::string PageUrl(const VaultLocation& at, std::string_view page, std::string_view parameter,
                    std::string_view value);
// server + code directory + page + "?path=" + escaped vault path +
// "&filename=" + escaped `name`.
std::string FilePageUrl(const VaultLocation& at, std::string_view page, std::string_view name);

// A page below the server root: serverRoot (with a "/" ensured) + `page`, in
// the scheme the connection settled on (it replaces the root's own, or is put
// before a root without one); before Init, the root as it is.
std::string ServerRootPageUrl(const SessionState& s, std::string_view page);

}  // namespace dovetail

#endif  // DOVETAIL_CORE_VAULT_PATH_H_
