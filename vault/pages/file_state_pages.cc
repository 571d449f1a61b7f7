// The pages of a file's state: its check-out and its properties.
#include "platform/ascii.h"
#include "vault/pages/pages.h"
#include "vault/pages/tree.h"
#include "vault/pages/vault_names.h"

namespace dovetail::vault {
namespace {

// Stands between the name=value pairs of PropertiesPage, as in "Material=steel!?!Finish=matt".
// SetPropertyPage refuses it in names and values, so that a client can split the answer again.
constexpr std::string_view kPropertySeparator = "!?!";
// Properties the vault keeps itself; users cannot set them.
constexpr std::string_view kOwnProperties[] = {"Rev", "GUID", "CheckOutLocation"};

// The named file (or related file, or stored copy), or a refusal in *refusal.
std::optional<Item> FileNamed(VaultContext& vault, const PageRequest& request,
                              std::string* refusal) {
  std::string path = request.Param("path"), name = request.Param("filename");
  Lookup found = FindItem(vault.store, path, name);
  *refusal = found.error;
  if (!found.error.empty()) return std::nullopt;
  // Only folders are turned away here; related files and stored copies pass, and each page narrows
  // further where it must.
  if (!found.item || found.item->entry.kind == EntryKind::kFolder) {
    *refusal = Refusal(path + name + " is not a file in the vault");
    return std::nullopt;
  }
  return found.item;
}

// Serves both the "checkout" and the "location" action. A user who took the file at 300 and asks
// again at 900 gets the new location and machine but keeps 300 as the start.
std::string CheckOutFile(VaultContext& vault, const PageRequest& request, const Item& item,
                         const std::optional<CheckOut>& current) {
  if (item.storedRevision || item.entry.kind != EntryKind::kFile) {
    return Refusal("only the latest revision of a file can be checked out");
  }
  CheckOut checkOut{request.user, request.Param("location"), request.Param("machineName"),
                    current ? current->since : vault.now()};
  vault.store.PutCheckOut(item.entry.id, checkOut);
  // The last location stays a property of the file after the check-out ends,
  // so that the client can find the copy to make read-only after an undo.
  vault.store.PutProperty(item.entry.id, "CheckOutLocation", checkOut.location);
  return "S_OK";
}

}  // namespace

std::string CheckOutPage(VaultContext& vault, const PageRequest& request) {
  std::string refusal;
  std::optional<Item> item = FileNamed(vault, request, &refusal);
  if (!item) return refusal;
  // Comes before the action is read, so every action below works on a file that is free or held by
  // this user.
  refusal = RefuseIfHeldByOther(vault.store, item->entry, request.user);
  if (!refusal.empty()) return refusal;
  std::optional<CheckOut> current = CheckOutOf(vault.store, item->entry);
  std::string action = request.Param("action");
  if (action == "checkout") return CheckOutFile(vault, request, *item, current);
  if (action == "undo") {
    // Undoing a file that is not checked out changes nothing and still succeeds, so the client may
    // repeat it.
    if (current) vault.store.PutCheckOut(item->entry.id, std::nullopt);
    return "S_OK";
  }
  if (action == "location") {
    // Unlike "checkout", a change of location never starts a check-out.
    if (!current) return Refusal(ItemPath(vault.store, *item) + " is not checked out to you");
    return CheckOutFile(vault, request, *item, current);
  }
  return Refusal("unknown action " + action);
}

// Reading asks nothing about who holds the file, and a file without properties gives an empty
// answer.
std::string PropertiesPage(VaultContext& vault, const PageRequest& request) {
  std::string refusal;
  std::optional<Item> item = FileNamed(vault, request, &refusal);
  if (!item) return refusal;
  std::string answer;
  for (const auto& [name, value] : PropertiesOfItem(vault.store, *item)) {
    // Every pair holds at least "=", so the answer is empty only ahead of the first pair and no
    // separator leads or trails.
    if (!answer.empty()) answer += kPropertySeparator;
    answer += name + "=" + value;
  }
  return answer;
}

std::string SetPropertyPage(VaultContext& vault, const PageRequest& request) {
  std::string refusal;
  std::optional<Item> item = FileNamed(vault, request, &refusal);
  if (!item) return refusal;
  if (item->storedRevision) return Refusal("a stored copy keeps the properties it had");
  refusal = RefuseIfHeldByOther(vault.store, item->entry, request.user);
  if (!refusal.empty()) return refusal;
  std::string name = request.Param("propName"), value = request.Param("propValue");
  for (std::string_view own : kOwnProperties) {
    // The comparison ignores case, so "rev" is refused just as "Rev" is. CheckOutFile writes
    // CheckOutLocation straight to the store and does not pass this check.
    if (EqualsIgnoringAsciiCase(name, own)) return Refusal("the vault keeps " + name + " itself");
  }
  // A name may hold no "=", because the first one ends the name in the answer. A value may:
  // "Note=a=b" still reads as Note with the value "a=b".
  bool nameFits = !name.empty() && IsPlainText(name) && name.find('=') == std::string::npos &&
                  name.find(kPropertySeparator) == std::string::npos;
  if (!nameFits) return Refusal("a property cannot be called " + name);
  if (value.find(kPropertySeparator) != std::string::npos) {
    return Refusal("a property value cannot hold " + std::string(kPropertySeparator));
  }
  vault.store.PutProperty(item->entry.id, name, value);
  return "S_OK";
}

}  // namespace dovetail::vault
