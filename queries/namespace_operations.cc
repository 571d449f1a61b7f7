#include "queries/namespace_operations.h"

#include "core/error_numbers.h"
#include "core/request_layer.h"
#include "core/session_errors.h"
#include "core/string_table.h"
#include "core/vault_path.h"
#include "platform/ascii.h"

namespace dovetail {

namespace {

// The delete and rollback question: Yes and No buttons, the question icon.
constexpr unsigned kQuestionBox = MB_YESNO | MB_ICONQUESTION;

// The new path from its first "/" after the first character: the server name
// dropped, the leading "/" kept. A path without such a "/" is used whole.
std::string DestinationPath(const std::string& newPath) {
  std::size_t slash = newPath.find('/', 1);
  return slash == std::string::npos ? newPath : newPath.substr(slash);
}

// Move.asp and Rename.asp: source file and destination.
std::string MoveUrl(const SessionState& s, std::string_view page, const std::string& path,
                    const std::string& name, const std::string& newPath,
                    const std::string& newName) {
  return FilePageUrl(Locate(s, path), page, name) +
         "&destPath=" + EncodeQueryValue(DestinationPath(newPath)) +
         "&destFilename=" + EncodeQueryValue(newName);
}

}  // namespace

HRESULT CreateVaultFolder(SessionState& s, const std::string& parentPath, const std::string& name,
                          std::string* answer) {
  std::string url =
      FilePageUrl(Locate(s, parentPath), "/ui/newItem.asp", name) + "&newItemType=folder";
  return FetchAnswer(s, url, answer);
}

HRESULT DeleteOrRollback(SessionState& s, const std::string& path, const std::string& name,
                         bool rollback) {
  std::string base =
      FilePageUrl(Locate(s, path), rollback ? "/ui/rollback.asp" : "/ui/delete.asp", name);
  std::string answer;
  if (FAILED(FetchAnswer(s, base + "&action=check", &answer))) return E_FAIL;
  if (!s.Headless() && ShowMessage(s, answer, kQuestionBox) != IDYES) return S_FALSE;
  if (FAILED(FetchAnswer(s, base + (rollback ? "&action=rollback" : "&action=delete"), &answer))) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT MoveVaultFile(SessionState& s, const std::string& path, const std::string& name,
                      const std::string& newPath, const std::string& newName) {
  std::string answer;
  return FetchAnswer(s, MoveUrl(s, "/ui/Move.asp", path, name, newPath, newName), &answer);
}

HRESULT RenameVaultFile(SessionState& s, const std::string& path, const std::string& name,
                        const std::string& newPath, const std::string& newName) {
  VaultLocation source = Locate(s, path);
  VaultLocation destination = source;
  destination.vaultPath = DestinationPath(newPath);
  std::string answer;
  if (FAILED(FetchAnswer(s, FilePageUrl(destination, "/ui/checkin.asp", newName) + "&action=exist",
                         &answer))) {
    return E_FAIL;
  }
  // Only a rename that changes letter case, or onto itself, may meet an existing file.
  if (answer == "S_OK" && !(EqualsIgnoringAsciiCase(path, newPath) && EqualsIgnoringAsciiCase(name, newName))) {
    RecordIfError(s, LoadText(kTextNameExistsInFolder), kErrorUnnumbered);
    return E_FAIL;
  }
  return FetchAnswer(s, MoveUrl(s, "/ui/Rename.asp", path, name, newPath, newName), &answer);
}

}  // namespace dovetail
