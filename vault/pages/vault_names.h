// The rules for names and paths that arrive in requests. Every path is split
// and checked here before anything looks it up; no request text ever becomes
// a file system path (contents live under their content addresses).
#ifndef DOVETAIL_VAULT_PAGES_VAULT_NAMES_H_
#define DOVETAIL_VAULT_PAGES_VAULT_NAMES_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovetail::vault {

// The folder that holds the stored copies of a folder's files.
constexpr std::string_view kStoredCopyFolder = "_qxsDocCtrl";
// What separates a base file's name from the suffix of its related files and
// stored copies: 'part.prt.!!^preview-sm^!!.jpg', 'part.prt.!!3'.
constexpr std::string_view kSuffixMark = ".!!";

// Returns true iff `name` may stand in a path: not empty, not "." or "..",
// valid UTF-8 without "/", "\" or control characters, at most 255 bytes.
bool IsAllowedName(std::string_view name);
// Returns true iff a new folder or file may be called `name`: allowed,
// without the characters desktop file systems refuse (: * ? " < > |, which
// also separate the fields of answers), and neither holding the suffix mark,
// nor the stored-copy folder, nor a server script (".asp", ".asa").
bool IsNewName(std::string_view name);

// Splits a folder path ("/A/B/", "/A/B", "/" or "") into its names. Returns
// nullopt when a name in it is not allowed. Empty names (doubled or outer
// slashes) are skipped.
std::optional<std::vector<std::string>> SplitFolderPath(std::string_view path);
// "/A/B/" for {"A", "B"}; "/" for none.
std::string JoinFolderPath(const std::vector<std::string>& names);

// A name split at its first suffix mark: 'a.prt.!!3' gives base 'a.prt' and
// suffix '.!!3'. A name without the mark gives itself and an empty suffix.
struct NameParts {
  std::string base, suffix;
};
NameParts SplitSuffix(std::string_view name);
// The revision a stored-copy suffix names ('.!!3' gives 3); nullopt for any
// other suffix.
std::optional<int> StoredCopyRevision(std::string_view suffix);

// The decimal integer `text` is, whole; nullopt for anything else.
std::optional<int> ParseInteger(std::string_view text);

// Returns true iff `text` is valid UTF-8 without control characters.
bool IsPlainText(std::string_view text);

}  // namespace dovetail::vault

#endif  // DOVETAIL_VAULT_PAGES_VAULT_NAMES_H_
