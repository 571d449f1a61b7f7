/*
 * Turns a server folder and file name into a local path, and recognises stored copies and usable
 * check-out locations. In UsableLocalPath a caller's own path wins, with only its separators
 * changed; an empty one goes to DeriveLocalPath, which vets the names, resolves the folder through
 * the session, then joins the two. Failures travel both as an HRESULT and as entries in the
 * session's errorList, and output paths are written only on success. The stored-copy functions
 * work on text alone.
 */
#include "workspace/local_path.h"

#include <algorithm>

#include "core/error_numbers.h"
#include "core/string_table.h"
#include "core/vault_path.h"
#include "platform/ascii.h"
#include "workspace/session_folders.h"
#include "workspace/working_folders.h"

namespace dovetail {

namespace {

bool HasDrivePrefix(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

bool HasControlByte(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    // Bytes above 0x7F are negative where char is signed and would pass the < 0x20 test, so
    // without the cast a UTF-8 name such as "Ä.prt" would be refused.
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// Every name between separators of a server folder; empty ones (from doubled
// or trailing separators) are only separators.
bool FolderNamesAreSafe(std::string_view folder) {
  std::size_t start = 0;
  // The <= lets a last pass see the empty name after a trailing separator: "/A/" yields "", "A"
  // and "", and start then becomes 4, past the size of 3.
  while (start <= folder.size()) {
    std::size_t end = folder.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = folder.size();
    std::string_view name = folder.substr(start, end - start);
    if (!name.empty() && !IsSafeLocalName(name)) return false;
    start = end + 1;
  }
  return true;
}

// The text shown for a refused name: control bytes as "?".
std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

bool HasDotComponent(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(start, end - start);
    if (name == "." || name == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool IsSafeLocalName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos && !HasControlByte(name) &&
         !HasDrivePrefix(name);
}

HRESULT DeriveLocalPath(SessionState& s, std::string_view serverFolder,
                        std::string_view fileName, bool prompt, std::string* localPath) {
  // Names are vetted before the folder is resolved, so a refused name never leads to a folder
  // question.
  if (!IsSafeLocalName(fileName) || !FolderNamesAreSafe(serverFolder)) {
    s.errorList.Insert(kErrorUnnumbered, "ERROR: The vault path '" + Printable(serverFolder) +
                              Printable(fileName) +
                              "' cannot be a local file inside the working folder.");
    return E_ACCESSDENIED;
  }
  std::string folder;
  HRESULT hr = ResolveSessionFolder(s, serverFolder, &folder, prompt);
  // An empty folder counts as a failure, since the join below would otherwise give "/part.prt" at
  // the root.
  if (hr == E_ABORT || FAILED(hr) || folder.empty()) return E_ABORT;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  *localPath = folder + "/" + std::string(fileName);
  return S_OK;
}

std::string CallerLocalPath(std::string_view path) { return ForwardSlashes(std::string(path)); }

HRESULT UsableLocalPath(SessionState& s, std::string_view serverFolder,
                        std::string_view fileName, std::string* localPath, std::string* usable) {
  if (!localPath->empty()) {
    *usable = CallerLocalPath(*localPath);
    return S_OK;
  }
  HRESULT hr = DeriveLocalPath(s, serverFolder, fileName, true, usable);
  // Only the E_ABORT case needs an entry here; for E_ACCESSDENIED DeriveLocalPath has already
  // recorded one.
  if (hr == E_ABORT) s.errorList.Insert(kErrorUnnumbered, LoadText(kTextLocalPathMissing));
  if (FAILED(hr)) return hr;
  *localPath = *usable;
  return S_OK;
}

std::string OwnerFileName(std::string_view fileName) {
  std::size_t at = fileName.find(".!!");
  if (at == std::string_view::npos || at == 0) return std::string(fileName);
  return std::string(fileName.substr(0, at));
}

std::string OwnerFolder(std::string_view serverFolder) {
  // The offset is found in the lowered copy but cuts the original, which relies on lowering
  // keeping each byte in place.
  std::size_t at = AsciiLower(serverFolder).find("_qxsdocctrl");
  if (at == std::string::npos) return std::string(serverFolder);
  return std::string(serverFolder.substr(0, at));
}

bool IsStoredCopy(std::string_view serverFolder, std::string_view fileName) {
  std::size_t name = fileName.find(".!!");
  std::size_t folder = serverFolder.find("_qxsDocCtrl");
  return (name != std::string_view::npos && name > 0) ||
         (folder != std::string_view::npos && folder > 0);
}

bool IsAcceptableCheckOutLocation(const SessionState& s, std::string_view location) {
  std::string path = CallerLocalPath(location);
  if (path.empty() || path.front() != '/' || HasDotComponent(path) || HasControlByte(path)) {
    return false;
  }
  // The leading '/' checked above guarantees that rfind finds one; "/part.prt" leaves an empty
  // folder and is refused.
  std::string folder = path.substr(0, path.rfind('/'));
  if (folder.empty()) return false;
  return ServerPathFromLocal(s.host.registry, folder) != "E_NOTFOUND";
}

}  // namespace dovetail
