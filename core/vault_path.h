// Vault paths as the page questions and operations take them apart, and the
// page URLs built from them.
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

// A server path resolved by SplitServerPath: the page base of its server and
// the vault path that remains (with its leading "/").
struct VaultLocation {
  std::string server;
  std::string codeDir;
  std::string vaultPath;
};

VaultLocation Locate(const SessionState& s, std::string serverPath);

// server + code directory + page + "?path=" + escaped vault path +
// "&filename=" + escaped `name`.
std::string FilePageUrl(const VaultLocation& at, std::string_view page, std::string_view name);

}  // namespace dovetail

#endif  // DOVETAIL_CORE_VAULT_PATH_H_
