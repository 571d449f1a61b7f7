// Finding what a request names in the tree of folders and files.
#ifndef DOVETAIL_VAULT_PAGES_TREE_H_
#define DOVETAIL_VAULT_PAGES_TREE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/store/store.h"

namespace dovetail::vault {

// A folder, a file, a related file, or a stored copy of one revision of a file.
struct Item {
  Entry entry;
  std::optional<int> storedRevision;
};

// The outcome of a look-up: the item, nothing (not there), or a refusal
// ("ERROR: ..." in `error`) for a path or name that is not allowed.
struct Lookup {
  std::optional<Item> item;
  std::string error;
};

// The folder at `path` ("/A/B/", "/A/B", "/").
Lookup FindFolder(Store& store, std::string_view path);
// The item `name` in the folder at `path`. The name may carry a related-file
// or stored-copy suffix; a last folder named like the stored-copy folder
// stands for its parent. An empty name gives the folder.
Lookup FindItem(Store& store, std::string_view path, std::string_view name);
// The folder at `path`, creating the folders that are missing.
Lookup MakeFolders(Store& store, std::string_view path);

// "/A/B/" for an entry in folder B of folder A ("/" for the root's children).
std::string FolderPathOf(Store& store, const Entry& entry);
// "/A/B/" for the folder B in folder A; "/" for the root.
std::string FolderPath(Store& store, const Entry& folder);
// The name a client uses: a related file's base name and suffix joined.
std::string ClientName(Store& store, const Entry& entry);
// "/A/B/name" as a client writes it below the server name.
std::string ItemPath(Store& store, const Item& item);

// The check-out of the file `entry` is or belongs to (a related file's base file).
std::optional<CheckOut> CheckOutOf(Store& store, const Entry& entry);
// A refusal when a user other than `user` holds `entry` checked out (for a
// folder: any file below it); "" otherwise.
std::string RefuseIfHeldByOther(Store& store, const Entry& entry, std::string_view user);

// The properties of a file: "Rev" (its revision number), "GUID", then the
// stored ones by name: "CheckOutLocation" (of its last check-out) and those
// users set.
Properties PropertiesOfItem(Store& store, const Item& item);

// The latest revision of a file (or the stored one); nullopt when it has none.
std::optional<Revision> RevisionOf(Store& store, const Item& item);

}  // namespace dovetail::vault

#endif  // DOVETAIL_VAULT_PAGES_TREE_H_
