// The pages that change the tree: new folders, delete, rollback, move and
// rename. Delete and rollback answer their "check" action with the question
// the client shows before it sends the act.
#include "platform/ascii.h"
#include "vault/pages/pages.h"
#include "vault/pages/tree.h"
#include "vault/pages/vault_names.h"

namespace dovetail::vault {
namespace {

// The named item, or a refusal in *refusal when it is not there, is a stored
// copy, or is held checked out by another user.
std::optional<Item> ItemToChange(VaultContext& vault, const PageRequest& request,
                                 std::string* refusal) {
  std::string path = request.Param("path"), name = request.Param("filename");
  Lookup found = FindItem(vault.store, path, name);
  *refusal = found.error;
  if (!found.error.empty()) return std::nullopt;
  // An empty name is refused even if the path leads to a folder, so a path alone cannot name the
  // thing to delete or move.
  if (!found.item || name.empty()) {
    *refusal = Refusal(path + name + " is not in the vault");
    return std::nullopt;
  }
  if (found.item->storedRevision) {
    *refusal = Refusal("the stored copy " + name + " cannot be changed");
    return std::nullopt;
  }
  *refusal = RefuseIfHeldByOther(vault.store, found.item->entry, request.user);
  if (!refusal->empty()) return std::nullopt;
  return found.item;
}

// Hands every content `entry` and everything below it names to the removal
// that follows the transaction.
void ReleaseContents(VaultContext& vault, const Entry& entry) {
  // Has to run while the entry is still in the store, since revisions and children are read from
  // there. Related files are children of their base file, so the recursion reaches their contents
  // too.
  for (const Revision& r : vault.store.Revisions(entry.id)) {
    vault.releasedContents.push_back(r.content);
  }
  for (const Entry& child : vault.store.Children(entry.id)) ReleaseContents(vault, child);
}

// Counts files at every depth, but neither folders nor related files. A folder with a.prt, its
// preview and a subfolder holding b.prt gives 2.
int CountFiles(Store& store, const Entry& folder) {
  int count = 0;
  for (const Entry& child : store.Children(folder.id)) {
    count += child.kind == EntryKind::kFolder ? CountFiles(store, child)
             : child.kind == EntryKind::kFile ? 1
                                              : 0;
  }
  return count;
}

// Climbs from `id` through the parents. An entry counts as within itself, which MovePage relies
// on. The comparison comes before the stop at the root, so the root too can be found as an
// ancestor.
bool IsWithin(Store& store, std::int64_t id, std::int64_t ancestor) {
  for (std::optional<Entry> at = store.EntryById(id); at; at = store.EntryById(at->parentId)) {
    if (at->id == ancestor) return true;
    if (at->id == Store::kRootId) break;
  }
  return false;
}

}  // namespace

std::string NewItemPage(VaultContext& vault, const PageRequest& request) {
  if (!EqualsIgnoringAsciiCase(request.Param("newItemType"), "folder")) {
    return Refusal("only folders can be made here");
  }
  std::string name = request.Param("filename");
  // Checked before MakeFolders, so a bad name is refused before the path is worked on.
  if (!IsNewName(name)) return Refusal("a folder cannot be called " + name);
  Lookup parent = MakeFolders(vault.store, request.Param("path"));
  if (!parent.error.empty()) return parent.error;
  std::optional<Entry> existing = vault.store.FindEntry(parent.item->entry.id, name);
  // Asking for a folder that is there already succeeds and answers the name as the vault has it,
  // not as it was asked for.
  if (existing && existing->kind == EntryKind::kFolder) return existing->name;
  if (existing) return Refusal("a file by the name of '" + name + "' is in that folder");
  vault.store.AddEntry(Entry{0, parent.item->entry.id, EntryKind::kFolder, name, ""});
  return name;
}

std::string DeletePage(VaultContext& vault, const PageRequest& request) {
  std::string refusal;
  std::optional<Item> item = ItemToChange(vault, request, &refusal);
  if (!item) return refusal;
  std::string path = ItemPath(vault.store, *item);
  std::string action = request.Param("action");
  if (action == "check") {
    // The question is only text; nothing changes until the client comes back with "delete".
    if (item->entry.kind != EntryKind::kFolder) return "Delete " + path + " from the vault?";
    return "Delete the folder " + path + " and the " +
           std::to_string(CountFiles(vault.store, item->entry)) + " files in it from the vault?";
  }
  if (action != "delete") return Refusal("unknown action " + action);
  // The order matters: contents are collected and the file's folder path is worked out from the
  // tree, and both need the entry that DeleteEntry then takes away.
  ReleaseContents(vault, item->entry);
  if (item->entry.kind == EntryKind::kFile) {
    // Links are kept by folder path and name, not by entry id, so they are removed by a call of
    // their own; nullopt limits it to no single category.
    vault.store.DeleteLinks(FolderPathOf(vault.store, item->entry), item->entry.name, std::nullopt);
  }
  vault.store.DeleteEntry(item->entry.id);
  return "S_OK";
}

std::string RollbackPage(VaultContext& vault, const PageRequest& request) {
  std::string refusal;
  std::optional<Item> item = ItemToChange(vault, request, &refusal);
  if (!item) return refusal;
  std::string path = ItemPath(vault.store, *item);
  if (item->entry.kind == EntryKind::kFolder) return Refusal(path + " is a folder");
  std::vector<Revision> revisions = vault.store.Revisions(item->entry.id);
  // Two revisions are the least that leave one standing, and the check also keeps size() - 2 below
  // from wrapping around.
  if (revisions.size() < 2) return Refusal(path + " has no earlier revision to roll back to");
  // Relies on the store giving revisions from oldest to newest. With revisions 1, 2 and 4 the
  // latest is 4 and the one rolled back to is 2. Both refer into the local vector, so they outlive
  // the deletion in the store.
  const Revision& latest = revisions.back();
  const Revision& previous = revisions[revisions.size() - 2];
  std::string action = request.Param("action");
  if (action == "check") {
    return "Roll " + path + " back from revision " + std::to_string(latest.number) +
           " to revision " + std::to_string(previous.number) + "? Revision " +
           std::to_string(latest.number) + " will be removed.";
  }
  if (action != "rollback") return Refusal("unknown action " + action);
  vault.releasedContents.push_back(latest.content);
  // No new revision is written: the previous one becomes the latest because the last is gone.
  vault.store.DeleteRevision(item->entry.id, latest.number);
  return "S_OK";
}

std::string MovePage(VaultContext& vault, const PageRequest& request) {
  std::string refusal;
  std::optional<Item> item = ItemToChange(vault, request, &refusal);
  if (!item) return refusal;
  if (item->entry.kind == EntryKind::kRelated) {
    return Refusal("a related file moves with its base file");
  }
  Lookup destination = FindFolder(vault.store, request.Param("destPath"));
  if (!destination.error.empty()) return destination.error;
  if (!destination.item) return Refusal(request.Param("destPath") + " is not a folder in the vault");
  const Entry& folder = destination.item->entry;
  std::string name = request.Param("destFilename");
  // Without a new name the item keeps its own, which makes a plain move; a rename gives the same
  // folder and another name.
  if (name.empty()) name = item->entry.name;
  if (!IsNewName(name)) return Refusal("nothing in the vault can be called " + name);
  std::optional<Entry> existing = vault.store.FindEntry(folder.id, name);
  // Finding the item itself is no clash, so a move to where it already is passes.
  if (existing && existing->id != item->entry.id) {
    return Refusal("a file by this name already exists in " + FolderPath(vault.store, folder));
  }
  // Moving /A into /A/B would cut both off from the root. The climb from B meets A and refuses;
  // moving /A into /A is caught the same way.
  if (item->entry.kind == EntryKind::kFolder && IsWithin(vault.store, folder.id, item->entry.id)) {
    return Refusal("a folder cannot move into itself");
  }
  // The entry keeps its id, so its revisions, properties and check-out, and the children that name
  // it as parent, stay with it.
  vault.store.MoveEntry(item->entry.id, folder.id, name);
  return "S_OK";
}

}  // namespace dovetail::vault
