#include "core/vault_path.h"

#include <algorithm>

#include "core/request_layer.h"

namespace dovetail {

FolderAndName SplitAtLastSlash(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(path)};
  return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

std::string ForwardSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

VaultLocation Locate(const SessionState& s, std::string serverPath) {
  VaultLocation at;
  SplitServerPath(s, serverPath, at.server, at.codeDir);
  at.vaultPath = std::move(serverPath);
  return at;
}

std::string FilePageUrl(const VaultLocation& at, std::string_view page, std::string_view name) {
  std::string url = at.server + at.codeDir;
  url += page;
  url += "?path=" + EncodeQueryValue(at.vaultPath) + "&filename=" + EncodeQueryValue(name);
  return url;
}

}  // namespace dovetail
