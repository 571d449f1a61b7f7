/*
 * Turns the paths and names in requests into entries of the store, and entries back into the paths
 * clients use. Look-ups walk down from the root one name at a time, and their result keeps three
 * outcomes apart: an item, nothing, or a refusal text. A related file is stored as a child of its
 * base file under its suffix alone, so its folder, client name, check-out and GUID are found
 * through that parent. An item with a stored revision number stands for that one revision instead
 * of the latest.
 */
#include "vault/pages/tree.h"

#include "platform/ascii.h"
#include "vault/pages/vault.h"
#include "vault/pages/vault_names.h"

namespace dovetail::vault {
namespace {

Lookup Refused(std::string_view what) {
  return Lookup{std::nullopt, Refusal("the path " + std::string(what) + " is not allowed")};
}

Lookup Found(Entry entry, std::optional<int> storedRevision = std::nullopt) {
  return Lookup{Item{std::move(entry), storedRevision}, ""};
}

// Starts from a root entry built here, so an empty list gives the root without asking the store. A
// missing name, or a file in the middle of the path, gives an empty Lookup without an error;
// callers must test `item` as well as `error`.
Lookup WalkFolders(Store& store, const std::vector<std::string>& names) {
  Entry folder{Store::kRootId, 0, EntryKind::kFolder, "", ""};
  for (const std::string& name : names) {
    std::optional<Entry> child = store.FindEntry(folder.id, name);
    if (!child || child->kind != EntryKind::kFolder) return {};
    folder = *child;
  }
  return Found(folder);
}

}  // namespace

Lookup FindFolder(Store& store, std::string_view path) {
  std::optional<std::vector<std::string>> names = SplitFolderPath(path);
  if (!names) return Refused(path);
  return WalkFolders(store, *names);
}

Lookup FindItem(Store& store, std::string_view path, std::string_view name) {
  std::optional<std::vector<std::string>> names = SplitFolderPath(path);
  if (!names) return Refused(path);
  // ItemPath writes stored copies below this folder name, which is no entry of the tree. Dropping
  // it lets "/A/<stored-copy folder>/" be searched as "/A/".
  if (!names->empty() && EqualsIgnoringAsciiCase(names->back(), kStoredCopyFolder)) {
    names->pop_back();
  }
  Lookup folder = WalkFolders(store, *names);
  if (!folder.item || name.empty()) return folder;
  if (!IsAllowedName(name)) return Refused(name);

  NameParts parts = SplitSuffix(name);
  std::optional<Entry> base = store.FindEntry(folder.item->entry.id, parts.base);
  if (!base || parts.suffix.empty()) return base ? Found(*base) : Lookup{};
  if (base->kind != EntryKind::kFile) return {};
  // A suffix that reads as a revision number is settled here and never looked up as a related
  // file. The item found holds the base file's own entry; only `storedRevision` tells it from the
  // file itself.
  if (std::optional<int> revision = StoredCopyRevision(parts.suffix)) {
    for (const Revision& r : store.Revisions(base->id)) {
      if (r.number == *revision) return Found(*base, revision);
    }
    return {};
  }
  std::optional<Entry> related = store.FindEntry(base->id, parts.suffix);
  return related ? Found(*related) : Lookup{};
}

Lookup MakeFolders(Store& store, std::string_view path) {
  std::optional<std::vector<std::string>> names = SplitFolderPath(path);
  if (!names) return Refused(path);
  Entry folder{Store::kRootId, 0, EntryKind::kFolder, "", ""};
  for (const std::string& name : *names) {
    std::optional<Entry> child = store.FindEntry(folder.id, name);
    if (child && child->kind != EntryKind::kFolder) {
      return {std::nullopt, Refusal(name + " is a file, not a folder")};
    }
    if (!child) {
      // Only names about to be created must pass IsNewName; folders that already exist are walked
      // through without it.
      if (!IsNewName(name)) return Refused(name);
      Entry created{0, folder.id, EntryKind::kFolder, name, ""};
      // The entry is built with id 0, and the real id has to be filled in before the next round
      // uses it as the parent.
      created.id = store.AddEntry(created);
      child = created;
    }
    folder = *child;
  }
  return Found(folder);
}

std::string FolderPathOf(Store& store, const Entry& entry) {
  std::vector<std::string> names;
  std::optional<Entry> at = store.EntryById(entry.parentId);
  // A related file lives in its base file's folder.
  if (at && at->kind != EntryKind::kFolder) at = store.EntryById(at->parentId);
  // Climbs from the innermost folder outwards, so each name goes in front: for a file in "/A/B/"
  // the list is {B}, then {A, B}. A parent that cannot be found also ends the climb.
  while (at && at->id != Store::kRootId) {
    names.insert(names.begin(), at->name);
    at = store.EntryById(at->parentId);
  }
  return JoinFolderPath(names);
}

std::string FolderPath(Store& store, const Entry& folder) {
  if (folder.id == Store::kRootId) return "/";
  return FolderPathOf(store, folder) + folder.name + "/";
}

std::string ClientName(Store& store, const Entry& entry) {
  if (entry.kind != EntryKind::kRelated) return entry.name;
  std::optional<Entry> base = store.EntryById(entry.parentId);
  return (base ? base->name : "") + entry.name;
}

std::string ItemPath(Store& store, const Item& item) {
  std::string name = ClientName(store, item.entry);
  if (item.storedRevision) {
    return FolderPathOf(store, item.entry) + std::string(kStoredCopyFolder) + "/" + name +
           std::string(kSuffixMark) + std::to_string(*item.storedRevision);
  }
  return FolderPathOf(store, item.entry) + name;
}

// Check-outs are kept on the base file, so a related file shares its base's; without a base it
// counts as not checked out.
std::optional<CheckOut> CheckOutOf(Store& store, const Entry& entry) {
  if (entry.kind == EntryKind::kRelated) {
    std::optional<Entry> base = store.EntryById(entry.parentId);
    return base ? store.FindCheckOut(base->id) : std::nullopt;
  }
  return store.FindCheckOut(entry.id);
}

// Searches a folder depth first and stops at the first file held by someone else. Related files
// need no visit of their own, because the check-out of their base file, tested here, covers them.
std::string RefuseIfHeldByOther(Store& store, const Entry& entry, std::string_view user) {
  if (entry.kind == EntryKind::kFolder) {
    for (const Entry& child : store.Children(entry.id)) {
      std::string refusal = RefuseIfHeldByOther(store, child, user);
      if (!refusal.empty()) return refusal;
    }
    return "";
  }
  std::optional<CheckOut> checkOut = CheckOutOf(store, entry);
  if (!checkOut || EqualsIgnoringAsciiCase(checkOut->user, user)) return "";
  return Refusal(FolderPathOf(store, entry) + ClientName(store, entry) + " is checked out by " +
                 checkOut->user);
}

std::optional<Revision> RevisionOf(Store& store, const Item& item) {
  std::vector<Revision> revisions = store.Revisions(item.entry.id);
  if (revisions.empty()) return std::nullopt;
  // Taking the last element as the latest relies on the store listing revisions in ascending
  // order. A stored number that matches none gives nullopt, not the latest.
  if (!item.storedRevision) return revisions.back();
  for (const Revision& r : revisions) {
    if (r.number == *item.storedRevision) return r;
  }
  return std::nullopt;
}

}  // namespace dovetail::vault

namespace dovetail::vault {

Properties PropertiesOfItem(Store& store, const Item& item) {
  std::optional<Revision> revision = RevisionOf(store, item);
  std::string guid = item.entry.guid;
  // Related files are registered with an empty GUID, so they report their base file's, while "Rev"
  // and the stored properties remain their own.
  if (item.entry.kind == EntryKind::kRelated) {
    std::optional<Entry> base = store.EntryById(item.entry.parentId);
    if (base) guid = base->guid;
  }
  Properties out = {{"Rev", std::to_string(revision ? revision->number : 0)}, {"GUID", guid}};
  for (auto& property : store.PropertiesOf(item.entry.id)) out.push_back(std::move(property));
  return out;
}

}  // namespace dovetail::vault
