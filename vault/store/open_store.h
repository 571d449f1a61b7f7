// Opening the metadata store a location names.
#ifndef DOVETAIL_VAULT_STORE_OPEN_STORE_H_
#define DOVETAIL_VAULT_STORE_OPEN_STORE_H_

#include <memory>
#include <string>

#include "vault/store/store.h"

namespace dovetail::vault {

// "postgresql://..." (or "postgres://...") names a PostgreSQL database,
// "sqlite:DIR" the SQLite database DIR/vault.db, and an empty location that
// of `dataFolder`. Returns null (with *error) when it cannot be opened.
std::unique_ptr<Store> OpenStore(const std::string& location, const std::string& dataFolder,
                                 std::string* error);

// Returns true iff OpenStore can read `location`.
bool IsStoreLocation(const std::string& location);

}  // namespace dovetail::vault

#endif  // DOVETAIL_VAULT_STORE_OPEN_STORE_H_
