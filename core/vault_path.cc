/*
 * Turns a vault path into a server address, a code directory and the remaining path, then joins
 * these into page URLs. SplitServerPath does the resolving; Locate packs its result, LocateFile
 * adds a file name, and PageUrl and FilePageUrl build on that location. ServerRootPageUrl goes
 * another way, from the session's serverRoot without the map. The session is read, not changed.
 */
#include "core/vault_path.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/url.h"

namespace dovetail {

namespace {

// The lower-cased server name a vault path starts with, and where it ends.
std::string ServerNameOf(std::string& path, std::size_t* end) {
  // A path without a second "/" gets one; the empty path needs two.
  std::size_t slash = path.find('/', 1);
  // Searching from index 1 passes over the leading slash. "/Main" becomes "/Main/"; "" becomes
  // "//", leaving an empty name.
  while (slash == std::string::npos) {
    path += "/";
    slash = path.find('/', 1);
  }
  *end = slash;
  std::string name = path.substr(0, slash);
  name.erase(0, name.find_first_not_of('/'));
  // Keys in serverMap must be lower case for the lookups to match.
  return AsciiLower(name);
}

// Resumes after the inserted text, so the "%" of "%25" is not replaced again without end. `from`
// must not be empty.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

void SplitServerPath(const SessionState& s, std::string& path, std::string& server,
                     std::string& codeDir) {
  std::size_t end;
  std::string name = ServerNameOf(path, &end);
  path = path.substr(end);
  auto entry = s.serverMap.find(name);
  if (entry != s.serverMap.end()) {
    server = s.scheme + "://" + entry->second.host;
    codeDir = entry->second.codeDirectory;
  } else {
    // An unlisted name serves as the host itself, in lower case.
    server = s.scheme + "://" + name;
    codeDir = "SILTMARSH";
  }
  codeDir = "/" + codeDir;
}

void LookupUploadMethod(const SessionState& s, std::string_view path, std::string& method) {
  // ServerNameOf may append slashes, so it works on a copy.
  std::string copy(path);
  std::size_t end;
  auto entry = s.serverMap.find(ServerNameOf(copy, &end));
  if (entry != s.serverMap.end()) method = entry->second.uploadMethod;
}

std::string EncodeDownloadPath(std::string_view path) {
  return PercentEscape(path, [](unsigned char byte) {
    return byte == '%' || byte == '#' || byte == '?' || byte < 0x20 || byte == 0x7F;
  });
}

std::string EncodeQueryValue(std::string_view text) {
  std::string out(text);
  // "%" must come first: after "&" had become "%26", a later pass for "%" would make it "%2526".
  static constexpr std::pair<std::string_view, std::string_view> kEscapes[] = {
      {"%", "%25"}, {"#", "%23"}, {"\"", "%22"}, {"&", "%26"},
      {"+", "%2b"}, {";", "%3b"}, {"@", "%40"},
  };
  for (const auto& [from, to] : kEscapes) ReplaceAll(out, from, to);
  return out;
}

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

VaultFile LocateFile(const SessionState& s, std::string serverFolder, std::string name) {
  VaultFile file;
  // Passes a copy, so serverFolder stays as the caller named it, server included.
  file.at = Locate(s, serverFolder);
  file.serverFolder = std::move(serverFolder);
  file.name = std::move(name);
  return file;
}

VaultFile LocateFile(const SessionState& s, std::string_view serverFile) {
  FolderAndName parts = SplitAtLastSlash(serverFile);
  return LocateFile(s, std::move(parts.folder), std::move(parts.name));
}

// Base, page and parameter go in unescaped; the slash between base and page must already be in one
// of them.
std::string QueryUrl(std::string_view base, std::string_view page, std::string_view parameter,
                     std::string_view value) {
  std::string url(base);
  url += page;
  url += "?";
  url += parameter;
  url += "=" + EncodeQueryValue(value);
  return url;
}

std::string PageUrl(const VaultLocation& at, std::string_view page, std::string_view parameter,
                    std::string_view value) {
  return QueryUrl(at.server + at.codeDir, page, parameter, value);
}

std::string FilePageUrl(const VaultLocation& at, std::string_view page, std::string_view name) {
  return PageUrl(at, page, "path", at.vaultPath) + "&filename=" + EncodeQueryValue(name);
}

std::string ServerRootPageUrl(const SessionState& s, std::string_view page) {
  std::string root = s.serverRoot;
  if (root.empty() || root.back() != '/') root += '/';
  if (!s.scheme.empty()) {
    std::size_t sep = root.find("://");
    root.erase(0, sep != std::string::npos ? sep + 3 : root.find_first_not_of(":/"));
    root = s.scheme + "://" + root;
  }
  return root + std::string(page);
}

}  // namespace dovetail
