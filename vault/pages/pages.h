// The pages of the vault, each answering one request inside one store
// transaction (see vault_server.h). Names as the client calls them.
#ifndef DOVETAIL_VAULT_PAGES_PAGES_H_
#define DOVETAIL_VAULT_PAGES_PAGES_H_

#include <string>

#include "vault/pages/vault.h"

namespace dovetail::vault {

// "2026-12-24T08:30:00Z" of seconds since 1970.
std::string UtcTime(std::int64_t seconds);

// Configuration: network name and server records.
std::string ConfigPage(VaultContext& vault, const PageRequest& request);
// Questions about one name and the steps of an upload, told apart by "action".
std::string CheckInPage(VaultContext& vault, const PageRequest& request);
std::string FileStatusPage(VaultContext& vault, const PageRequest& request);
std::string CheckOutPage(VaultContext& vault, const PageRequest& request);
std::string PropertiesPage(VaultContext& vault, const PageRequest& request);
std::string SetPropertyPage(VaultContext& vault, const PageRequest& request);
std::string IdentityExistsPage(VaultContext& vault, const PageRequest& request);
std::string NameFromIdentityPage(VaultContext& vault, const PageRequest& request);
std::string NewItemPage(VaultContext& vault, const PageRequest& request);
std::string DeletePage(VaultContext& vault, const PageRequest& request);
std::string RollbackPage(VaultContext& vault, const PageRequest& request);
std::string MovePage(VaultContext& vault, const PageRequest& request);
std::string LevelPage(VaultContext& vault, const PageRequest& request);
// Links: a posted link set, and the links of one file as XML.
std::string AddLinksPage(VaultContext& vault, const PageRequest& request);
std::string LinksPage(VaultContext& vault, const PageRequest& request);
// Related files: the name of one, and lists about a base file.
std::string RelatedNamePage(VaultContext& vault, const PageRequest& request);
std::string ListPage(VaultContext& vault, const PageRequest& request);
// The hook: the security question before it, and the posted group of files.
std::string SecurityPage(VaultContext& vault, const PageRequest& request);
std::string PostHookPage(VaultContext& vault, const PageRequest& request);

}  // namespace dovetail::vault

#endif  // DOVETAIL_VAULT_PAGES_PAGES_H_
