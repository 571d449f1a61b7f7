// The metadata store in one SQLite database in WAL mode. Its schema carries a
// version number (the database's user_version); opening a database of an
// older version migrates it step by step, one of a newer version is refused.
#ifndef DOVETAIL_VAULT_STORE_SQLITE_STORE_H_
#define DOVETAIL_VAULT_STORE_SQLITE_STORE_H_

#include <memory>
#include <mutex>
#include <string>

#include "vault/store/store.h"

struct sqlite3;

namespace dovetail::vault {

class SqliteStore : public Store {
 public:
  // The schema version this build writes.
  static constexpr int kSchemaVersion = 1;

  // Opens (creating when missing) the database at `path`. On failure returns
  // null and sets *error.
  static std::unique_ptr<SqliteStore> Open(const std::string& path, std::string* error);
  ~SqliteStore() override;

  bool Transact(const std::function<bool(Store&)>& work) override;
  // A commit that does not sync the log: the next plain commit's sync
  // covers it (the log is written in order).
  bool TransactLazily(const std::function<bool(Store&)>& work) override;
  // A deferred transaction: no write lock is taken.
  bool TransactReading(const std::function<bool(Store&)>& work) override;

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
  // Nothing to do: a transaction here excludes every other writer already.
  void ClaimContent(std::string_view) override {}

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

 public:
  class StatementCache;

 private:
  explicit SqliteStore(sqlite3* db);
  void Execute(const char* sql);
  // REQUIRES: mutex_ held.
  bool RunTransaction(const std::function<bool(Store&)>& work, const char* begin = "BEGIN IMMEDIATE");

  sqlite3* db_;
  std::unique_ptr<StatementCache> statements_;
  std::mutex mutex_;
};

}  // namespace dovetail::vault

#endif  // DOVETAIL_VAULT_STORE_SQLITE_STORE_H_
