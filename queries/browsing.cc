/*
 * Builds the root list from the session alone, and turns a vault path into a page URL on its
 * server, whose answer FetchAnswerForCaller fetches.
 */
#include "queries/browsing.h"

#include "core/request_layer.h"
#include "core/vault_path.h"

namespace dovetail {

std::string RootList(const SessionState& s) {
  std::string list = s.networkName + "??network|";
  for (const auto& [key, record] : s.serverMap) list += key + "?" + record.host + "?server|";
  return list;
}

HRESULT ListFolder(SessionState& s, const std::string& path, UniqueBstr* answer) {
  VaultLocation at = Locate(s, path);
  std::string url = PageUrl(at, "/ui/getLevel.asp", "path", at.vaultPath) + "&ActiveX=true";
  return FetchAnswerForCaller(s, url, answer);
}

HRESULT FetchPage(SessionState& s, const std::string& pageUrl, const std::string& path,
                  UniqueBstr* answer) {
  VaultLocation at = Locate(s, path);
  std::string url = at.server + at.codeDir + pageUrl;
  // This is a substring search over the whole page URL, so "?folderpath=/x" or "/pathfinder.asp"
  // also keeps the path from being added.
  if (!at.vaultPath.empty() && pageUrl.find("path") == std::string::npos) {
    url += pageUrl.find('?') == std::string::npos ? "?path=" : "&path=";
    url += EncodeQueryValue(at.vaultPath);
  }
  return FetchAnswerForCaller(s, url, answer);
}

}  // namespace dovetail
