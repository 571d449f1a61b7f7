// The metadata store in a PostgreSQL database that several servers may share.
// Every transaction runs at the serialisable isolation level: two servers
// that check in the same file at once cannot both take the same revision
// number or both hold a check-out, and a transaction the database rolls back
// for such a conflict (or for a deadlock, or for a connection lost before
// the commit) runs again, up to a bound. The schema carries a version number
// (table dovetail_schema); opening an older one migrates it step by step
// under a lock that other servers starting at once wait for, and a newer one
// is refused. Each thread in a transaction holds a connection of its own,
// taken from a pool; a broken one is replaced, so the store outlives a
// restart of the database.
#ifndef DOVETAIL_VAULT_STORE_POSTGRES_STORE_H_
#define DOVETAIL_VAULT_STORE_POSTGRES_STORE_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vault/store/store.h"

namespace dovetail::vault {

class PostgresConnection;

class PostgresStore : public Store {
 public:
  // The schema version this build writes.
  static constexpr int kSchemaVersion = 1;

  // Opens the database named by `uri` ("postgresql://user@host/db?...",
  // as libpq reads it), migrating its schema. A password may not be part of
  // it: it comes from the password file (passfile=, PGPASSFILE, ~/.pgpass)
  // or from PGPASSWORD. On failure returns null and sets *error, which
  // never holds the password.
  static std::unique_ptr<PostgresStore> Open(const std::string& uri, std::string* error);
  ~PostgresStore() override;

  bool Transact(const std::function<bool(Store&)>& work) override;
  // Commits without waiting for the disk (synchronous_commit off); the next
  // commit that waits makes it durable with itself.
  bool TransactLazily(const std::function<bool(Store&)>& work) override;

  std::optional<User> FindUser(std::string_view name) override;
  void PutUser(const User& user) override;
  std::vector<User> Users() override;

  std::optional<Entry> FindEntry(std::int64_t parentId, std::string_view name) override;
  std::optional<Entry> EntryById(std::int64_t id) override;
  std::optional<Entry> FindEntryByGuid(std::string_view guid) override;
  std::vector<Entry> Children(std::int64_t parentId) override;
  std::int64_t AddEntry(const Entry& entry) override;
  void MoveEntry(std::int64_t id, std::int64_t parentId, std::string_view name) override;
  void DeleteEntry(std::int64_t id) override;

  std::vector<Revision> Revisions(std::int64_t entryId) override;
  void AddRevision(const Revision& revision) override;
  void DeleteRevision(std::int64_t entryId, int number) override;
  bool ContentInUse(std::string_view content) override;
  void ClaimContent(std::string_view content) override;

  std::optional<CheckOut> FindCheckOut(std::int64_t entryId) override;
  void PutCheckOut(std::int64_t entryId, const std::optional<CheckOut>& checkOut) override;

  Properties PropertiesOf(std::int64_t entryId) override;
  void PutProperty(std::int64_t entryId, std::string_view name, std::string_view value) override;

  std::vector<Link> LinksFrom(std::string_view folder, std::string_view name) override;
  void AddLink(const Link& link) override;
  std::vector<Link> AllLinks() override;
  void DeleteLinks(std::string_view folder, std::string_view name,
                   std::optional<int> category) override;

  void PutIncoming(const Incoming& incoming) override;
  std::optional<Incoming> FindIncoming(std::string_view token) override;
  void PutIncomingFile(std::string_view token, const IncomingFile& file) override;
  std::vector<IncomingFile> IncomingFiles(std::string_view token) override;
  void DeleteIncoming(std::string_view token) override;
  std::vector<std::string> IncomingBefore(std::int64_t time) override;

  void AddHookPost(std::string_view user, std::int64_t received, std::string_view body) override;
  std::vector<HookPost> HookPosts() override;

 private:
  explicit PostgresStore(std::string uri);
  // An idle connection of the pool, or a new one. Throws StoreError.
  std::unique_ptr<PostgresConnection> Acquire();
  void Release(std::unique_ptr<PostgresConnection> connection);
  // The connection of this thread's transaction. Throws StoreError outside one.
  PostgresConnection& Current();
  bool RunTransaction(const std::function<bool(Store&)>& work, bool lazily);
  void Migrate();

  std::string uri_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<PostgresConnection>> idle_;
};

// Returns true iff `location` names a PostgreSQL database
// ("postgresql://..." or "postgres://...").
bool IsPostgresUri(std::string_view location);

}  // namespace dovetail::vault

#endif  // DOVETAIL_VAULT_STORE_POSTGRES_STORE_H_
