#include "vault/store/open_store.h"

#include "vault/store/postgres_store.h"
#include "vault/store/sqlite_store.h"

namespace dovetail::vault {
namespace {

constexpr std::string_view kSqlitePrefix = "sqlite:";

}  // namespace

bool IsStoreLocation(const std::string& location) {
  return location.empty() || IsPostgresUri(location) ||
         (location.rfind(kSqlitePrefix, 0) == 0 && location.size() > kSqlitePrefix.size());
}

std::unique_ptr<Store> OpenStore(const std::string& location, const std::string& dataFolder,
                                 std::string* error) {
  if (IsPostgresUri(location)) return PostgresStore::Open(location, error);
  if (!IsStoreLocation(location)) {
    // Not echoed: a mistyped address may hold a password.
    *error = "a store is postgresql://... or sqlite:FOLDER";
    return nullptr;
  }
  std::string folder = location.empty() ? dataFolder : location.substr(kSqlitePrefix.size());
  return SqliteStore::Open(folder + "/vault.db", error);
}

}  // namespace dovetail::vault
