// `dovetail serve migrate`: copies a vault, metadata and contents, from one
// store to another (SQLite to PostgreSQL, say), then checks the copy against
// the original before it says done. Run it with no server on either side.
#ifndef DOVETAIL_VAULT_MIGRATE_COMMAND_H_
#define DOVETAIL_VAULT_MIGRATE_COMMAND_H_

#include <iosfwd>
#include <string>
#include <vector>

#include "vault/store/store.h"

namespace dovetail::vault {

// Everything `store` holds, one line a record, in an order and a form that
// do not depend on the store's own numbering: two stores holding the same
// vault give the same lines. Runs in one transaction of `store`.
std::vector<std::string> DescribeVault(Store& store);

// Copies the vault of the data folder `fromFolder` (its store and contents)
// into the store `to` (open_store.h) with the contents in `toFolder`. The
// destination must hold no vault yet. Every content is copied and checked
// against its address first; the metadata then goes in in one transaction;
// the copy is described again and compared, and each content it names read
// back and hashed. Returns the process's exit code.
int RunMigrate(const std::string& fromFolder, const std::string& to, const std::string& toFolder,
               std::ostream& out, std::ostream& err);

}  // namespace dovetail::vault

#endif  // DOVETAIL_VAULT_MIGRATE_COMMAND_H_
