// Related files: the name the vault gives a base file's related file of one
// kind, and lists of a base file's properties and related files.
//
// Related names by the "enum" kind code: 1 small preview
// '<base>.!!^preview-sm^!!.<ext, jpg when empty>', 2 derived
// '<base>.!![#<ID>]^derived^!!.<ext>', 3 associated '<base>.!![#<ID>]^associated^!!.<ext>',
// 4 animated preview '<base>.!!^preview-agif^!!.gif', 5 large preview
// '<base>.!!^preview-lg^!!.jpg', 256 bill of materials
// '<base>.!!^bom^!!.<ext>'. "#<ID>" only for an ID of 0 or more.
#include "vault/pages/pages.h"
#include "vault/pages/tree.h"
#include "vault/pages/vault_names.h"

namespace dovetail::vault {
namespace {

enum RelationCode { kSmallPreview = 1, kDerived = 2, kAssociated = 3, kAnimated = 4,
                    kLargePreview = 5, kBom = 256 };

// The suffix of the related file of kind `code`; empty for an unknown kind.
std::string RelatedSuffix(int code, std::string extension, std::string_view id) {
  while (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
  std::optional<int> number = ParseInteger(id);
  std::string numbered = number && *number >= 0 ? "#" + std::to_string(*number) : "";
  std::string dotted = extension.empty() ? "" : "." + extension;
  std::string mark(kSuffixMark);
  switch (code) {
    case kSmallPreview: return mark + "^preview-sm^!!." + (extension.empty() ? "jpg" : extension);
    case kDerived: return mark + numbered + "^derived^!!" + dotted;
    case kAssociated: return mark + numbered + "^associated^!!" + dotted;
    case kAnimated: return mark + "^preview-agif^!!.gif";
    case kLargePreview: return mark + "^preview-lg^!!.jpg";
    case kBom: return mark + "^bom^!!" + dotted;
    default: return "";
  }
}

// Splits "/folder/name" into its folder (with the final "/") and name.
std::pair<std::string, std::string> SplitPath(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {"/", std::string(path)};
  return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

}  // namespace

std::string RelatedNamePage(VaultContext&, const PageRequest& request) {
  auto [folder, name] = SplitPath(request.Param("basefile"));
  std::optional<std::vector<std::string>> names = SplitFolderPath(folder);
  if (!names || !IsAllowedName(name)) return Refusal("the base file " + folder + name + " is not allowed");
  std::optional<int> code = ParseInteger(request.Param("enum"));
  std::string suffix = RelatedSuffix(code.value_or(0), request.Param("ext"), request.Param("ID"));
  if (suffix.empty() || !IsAllowedName(name + suffix) ||
      suffix.find_first_of("?|") != std::string::npos) {
    return Refusal("no related file of the kind " + request.Param("enum") + " with the extension " +
                   request.Param("ext"));
  }
  return JoinFolderPath(*names) + name + suffix;
}

std::string ListPage(VaultContext& vault, const PageRequest& request) {
  auto [folder, name] = SplitPath(request.Param("fullpath"));
  Lookup base = FindItem(vault.store, folder, name);
  if (!base.error.empty()) return base.error;
  if (!base.item || base.item->entry.kind == EntryKind::kFolder) {
    return Refusal(folder + name + " is not a file in the vault");
  }
  std::optional<int> code = ParseInteger(request.Param("enum"));
  std::string answer;
  if (code == 1) {
    for (const auto& [key, value] : PropertiesOfItem(vault.store, *base.item)) {
      answer += key + "?" + value + "|";
    }
    return answer;
  }
  std::string kind = code == 2 ? "^derived^" : code == 3 ? "^associated^" : "";
  if (kind.empty() || base.item->entry.kind != EntryKind::kFile) return "";
  for (const Entry& related : vault.store.Children(base.item->entry.id)) {
    if (related.name.find(kind) == std::string::npos) continue;
    Item item{related, std::nullopt};
    std::optional<Revision> latest = RevisionOf(vault.store, item);
    answer += ClientName(vault.store, related) + "?" + ItemPath(vault.store, item) + "?" +
              std::to_string(latest ? latest->number : 0) + "|";
  }
  return answer;
}

}  // namespace dovetail::vault
