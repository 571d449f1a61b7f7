/*
 * Keeps the mapping between server and local folders in two registry trees, one keyed by server
 * folder and one by local folder, and answers lookups in both directions. SetWorkingFolder writes
 * both trees together; ResolveLocalFolder reads the first and ServerPathFromLocal the second. Both
 * lookups split the path into names, try the deepest key first and move up through the parents,
 * then append the names below the match.
 */
#include "workspace/working_folders.h"

#include <optional>
#include <vector>

#include "platform/files.h"

namespace dovetail {

namespace {

constexpr std::string_view kRootTree = "Software\\Brenlow\\SILTMARSH\\Working Folders\\root\\";
constexpr std::string_view kReverseTree =
    "Software\\Brenlow\\SILTMARSH\\Working Folders\\reverse mapping\\";

// "/" to "\", leading "\" removed.
std::string ServerFolderForm(std::string_view serverFolder) {
  std::string form(serverFolder);
  for (char& c : form) {
    if (c == '/') c = '\\';
  }
  // For a path of slashes alone the search gives npos, which erases everything, so the server root
  // becomes the empty form.
  form.erase(0, form.find_first_not_of('\\'));
  return form;
}

// "\" to "/", trailing "/" removed (the root folder stays "/").
std::string LocalFolderForm(std::string_view localFolder) {
  std::string form(localFolder);
  for (char& c : form) {
    if (c == '\\') c = '/';
  }
  while (form.size() > 1 && form.back() == '/') form.pop_back();
  return form;
}

// The non-empty names of `path` between `separator`s.
std::vector<std::string> SplitNames(std::string_view path, char separator) {
  std::vector<std::string> names;
  while (!path.empty()) {
    std::size_t end = path.find(separator);
    std::string_view name = path.substr(0, end);
    if (!name.empty()) names.emplace_back(name);
    path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
  }
  return names;
}

// `tree` followed by the first `count` names, separated by "\".
std::string TreeKey(std::string_view tree, const std::vector<std::string>& names,
                    std::size_t count) {
  std::string key(tree);
  for (std::size_t i = 0; i < count; ++i) key.append(names[i]).append("\\");
  return key;
}

std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

bool IsDotName(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

HRESULT SetWorkingFolder(const Registry& registry, std::string_view serverFolder,
                         std::string_view localFolder, std::string* failure) {
  std::string server = ServerFolderForm(serverFolder);
  std::string local = LocalFolderForm(localFolder);
  // For "/srv/w0" and "/local/w0/", the root tree gets "/local/w0" under srv\w0, and the reverse
  // tree gets "srv\w0" under local\w0.
  std::vector<std::string> localNames = SplitNames(local, '/');
  // Both halves in one change of the file, so that no reader or crash sees one without the other.
  RegistryStatus stored = registry.WriteTexts(
      HKEY_CURRENT_USER, {{std::string(kRootTree) + server, "", local},
                          {TreeKey(kReverseTree, localNames, localNames.size()), "", server}});
  if (stored) return S_OK;
  if (failure != nullptr) *failure = stored.message;
  return stored.failure == RegistryStatus::kInvalidKey ? E_INVALIDARG : E_FAIL;
}

HRESULT ResolveLocalFolder(const Registry& registry, std::string_view serverFolder,
                           std::string* localFolder, const WorkingFolderPrompt* prompt) {
  std::vector<std::string> names = SplitNames(ServerFolderForm(serverFolder), '\\');
  // From the folder itself up to the root tree's own key, never above it.
  for (std::size_t depth = names.size() + 1; depth-- > 0;) {
    // With only "/srv/w0" mapped, to "/local/w0", the folder "/srv/w0/f1" misses at depth 3,
    // matches at depth 2 and gives "/local/w0/f1/".
    std::optional<std::string> mapped =
        registry.ReadText(HKEY_CURRENT_USER, TreeKey(kRootTree, names, depth));
    if (!mapped || mapped->empty()) continue;
    std::string result = WithTrailingSlash(*mapped);
    for (std::size_t i = depth; i < names.size(); ++i) {
      // Dot names are dropped, not resolved: an unmapped tail "a/../b" becomes "a/b/", so the
      // added names cannot climb above the mapped folder.
      if (!IsDotName(names[i])) result.append(names[i]).append("/");
    }
    *localFolder = result;
    return S_OK;
  }

  if (prompt == nullptr || prompt->ui == nullptr) {
    *localFolder = TempFolder();
    // S_FALSE passes SUCCEEDED, so a caller must compare with S_OK to tell a mapped folder from
    // this fallback.
    return S_FALSE;
  }
  std::string home = EnvironmentValue("HOME");
  std::optional<std::string> chosen =
      prompt->ui->AskFolder(prompt->texts, home.empty() ? "/" : home);
  // A cancelled question or an empty answer stores nothing, and localFolder then holds message
  // text, not a path.
  if (!chosen || chosen->empty()) {
    *localFolder = prompt->notSetText;
    return E_ABORT;
  }
  if (prompt->store) prompt->store(std::string(serverFolder), *chosen);
  *localFolder = WithTrailingSlash(LocalFolderForm(*chosen));
  return S_OK;
}

std::string ServerPathFromLocal(const Registry& registry, std::string_view localFolder) {
  std::vector<std::string> names = SplitNames(LocalFolderForm(localFolder), '/');
  std::string result = "E_NOTFOUND";
  for (std::size_t depth = names.size(); depth > 0; --depth) {
    std::optional<std::string> mapped =
        registry.ReadText(HKEY_CURRENT_USER, TreeKey(kReverseTree, names, depth));
    if (!mapped) continue;
    result = *mapped;
    // An empty value does not end the search, but it replaces "E_NOTFOUND": if no parent has a
    // non-empty value, the caller gets an empty string.
    if (result.empty()) continue;
    // Leaves exactly one separator before the remaining names: "srv\w0" found for "/local/w0"
    // turns "/local/w0/f1" into "srv\w0\f1\".
    result.erase(result.find_last_not_of('\\') + 1);
    result.push_back('\\');
    for (std::size_t i = depth; i < names.size(); ++i) result.append(names[i]).append("\\");
    return result;
  }
  return result;
}

}  // namespace dovetail
