#include "vault/store/sqlite_store.h"

#include <sqlite3.h>

#include <unordered_map>

#include "platform/ascii.h"

namespace dovetail::vault {
namespace {

// Each step brings the schema from version i to i + 1.
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE users(
  name_key TEXT PRIMARY KEY, name TEXT NOT NULL, password_hash TEXT NOT NULL);
CREATE TABLE entries(
  id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES entries(id) ON DELETE CASCADE,
  kind INTEGER NOT NULL, name TEXT NOT NULL, name_key TEXT NOT NULL,
  guid TEXT NOT NULL DEFAULT '', guid_key TEXT UNIQUE,
  UNIQUE(parent_id, name_key));
INSERT INTO entries(id, parent_id, kind, name, name_key) VALUES(1, NULL, 1, '', '');
CREATE TABLE revisions(
  entry_id INTEGER NOT NULL REFERENCES entries(id) ON DELETE CASCADE,
  number INTEGER NOT NULL, content TEXT NOT NULL, size INTEGER NOT NULL,
  crc32 INTEGER NOT NULL, created INTEGER NOT NULL, user TEXT NOT NULL,
  version TEXT NOT NULL, comment TEXT NOT NULL, location TEXT NOT NULL,
  machine TEXT NOT NULL, PRIMARY KEY(entry_id, number));
CREATE INDEX revisions_by_content ON revisions(content);
CREATE TABLE checkouts(
  entry_id INTEGER PRIMARY KEY REFERENCES entries(id) ON DELETE CASCADE,
  user TEXT NOT NULL, location TEXT NOT NULL, machine TEXT NOT NULL, since INTEGER NOT NULL);
CREATE TABLE properties(
  entry_id INTEGER NOT NULL REFERENCES entries(id) ON DELETE CASCADE,
  name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(entry_id, name));
CREATE TABLE links(
  id INTEGER PRIMARY KEY, parent_key TEXT NOT NULL,
  parent_folder TEXT NOT NULL, parent_name TEXT NOT NULL, parent_rev TEXT NOT NULL,
  parent_guid TEXT NOT NULL, child_folder TEXT NOT NULL, child_name TEXT NOT NULL,
  child_rev TEXT NOT NULL, child_guid TEXT NOT NULL, key TEXT NOT NULL,
  type INTEGER NOT NULL, category INTEGER NOT NULL);
CREATE INDEX links_by_parent ON links(parent_key);
CREATE TABLE incoming(
  token TEXT PRIMARY KEY, user TEXT NOT NULL, created INTEGER NOT NULL);
CREATE TABLE incoming_files(
  token TEXT NOT NULL REFERENCES incoming(token) ON DELETE CASCADE,
  name TEXT NOT NULL, name_key TEXT NOT NULL, content TEXT NOT NULL,
  size INTEGER NOT NULL, crc32 INTEGER NOT NULL, PRIMARY KEY(token, name_key));
CREATE INDEX incoming_files_by_content ON incoming_files(content);
CREATE TABLE hook_posts(
  id INTEGER PRIMARY KEY, user TEXT NOT NULL, received INTEGER NOT NULL, body TEXT NOT NULL);
)sql",
};
static_assert(std::size(kMigrations) == SqliteStore::kSchemaVersion);

[[noreturn]] void Fail(sqlite3* db, const char* what) {
  throw StoreError(std::string(what) + ": " + sqlite3_errmsg(db));
}

}  // namespace

// The connection's prepared statements by their text, so that a statement
// run again is not parsed again. A statement in use (a query whose rows are
// still being read) is not handed out twice: a second user gets one of its
// own, finalized after it.
class SqliteStore::StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}
  ~StatementCache() {
    for (auto& [sql, cached] : cached_) sqlite3_finalize(cached.stmt);
  }
  sqlite3* db() const { return db_; }

  // REQUIRES: the store's mutex held.
  sqlite3_stmt* Take(const std::string& sql, bool* cached) {
    auto it = cached_.find(sql);
    if (it != cached_.end() && !it->second.inUse) {
      it->second.inUse = true;
      *cached = true;
      return it->second.stmt;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK) {
      Fail(db_, "prepare");
    }
    *cached = it == cached_.end();
    if (*cached) cached_.emplace(sql, Cached{stmt, true});
    return stmt;
  }
  void Give(const std::string& sql, sqlite3_stmt* stmt, bool cached) {
    if (!cached) {
      sqlite3_finalize(stmt);
      return;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    cached_[sql].inUse = false;
  }

 private:
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
  };
  sqlite3* db_;
  std::unordered_map<std::string, Cached> cached_;
};

namespace {

// One prepared statement; every value goes in as a bound parameter.
class Statement {
 public:
  Statement(SqliteStore::StatementCache& cache, std::string sql)
      : cache_(cache), db_(cache.db()), sql_(std::move(sql)) {
    stmt_ = cache_.Take(sql_, &cached_);
  }
  ~Statement() { cache_.Give(sql_, stmt_, cached_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(std::int64_t value) {
    Check(sqlite3_bind_int64(stmt_, ++bound_, value));
    return *this;
  }
  Statement& Bind(std::string_view value) {
    Check(sqlite3_bind_text(stmt_, ++bound_, value.data(), static_cast<int>(value.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& BindNull() {
    Check(sqlite3_bind_null(stmt_, ++bound_));
    return *this;
  }
  // Returns true iff a row is there.
  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(db_, "step");
  }
  void Run() {
    while (Step()) {
    }
  }
  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) Fail(db_, "bind");
  }

  SqliteStore::StatementCache& cache_;
  sqlite3* db_;
  std::string sql_;
  sqlite3_stmt* stmt_ = nullptr;
  bool cached_ = false;
  int bound_ = 0;
};

std::string Key(std::string_view name) { return AsciiLower(name); }

std::string LinkKey(std::string_view folder, std::string_view name) {
  return Key(folder) + "\n" + Key(name);
}

constexpr const char* kEntryColumns = "SELECT id, IFNULL(parent_id, 0), kind, name, guid FROM entries ";

Entry ReadEntry(const Statement& s) {
  return Entry{s.Int(0), s.Int(1), static_cast<EntryKind>(s.Int(2)), s.Text(3), s.Text(4)};
}

std::optional<Entry> OneEntry(Statement& s) {
  if (!s.Step()) return std::nullopt;
  return ReadEntry(s);
}

constexpr const char* kLinkColumns =
    "SELECT parent_folder, parent_name, parent_rev, parent_guid, child_folder, child_name, "
    "child_rev, child_guid, key, type, category FROM links ";

std::vector<Link> ReadLinks(Statement& s) {
  std::vector<Link> out;
  while (s.Step()) {
    out.push_back(Link{s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Text(5), s.Text(6),
                       s.Text(7), s.Text(8), static_cast<int>(s.Int(9)),
                       static_cast<int>(s.Int(10))});
  }
  return out;
}

}  // namespace

std::unique_ptr<SqliteStore> SqliteStore::Open(const std::string& path, std::string* error) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    *error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<SqliteStore> store(new SqliteStore(db));
  try {
    sqlite3_busy_timeout(db, 10000);
    store->Execute("PRAGMA journal_mode=WAL");
    // FULL: a committed revision survives a power cut, not only a killed process.
    store->Execute("PRAGMA synchronous=FULL");
    store->Execute("PRAGMA foreign_keys=ON");
    Statement versionQuery(*store->statements_, "PRAGMA user_version");
    versionQuery.Step();
    int version = static_cast<int>(versionQuery.Int(0));
    if (version > kSchemaVersion) {
      *error = path + " holds schema version " + std::to_string(version) +
               ", newer than this release knows (" + std::to_string(kSchemaVersion) + ")";
      return nullptr;
    }
    for (; version < kSchemaVersion; ++version) {
      store->Execute("BEGIN IMMEDIATE");
      store->Execute(kMigrations[version]);
      store->Execute(("PRAGMA user_version=" + std::to_string(version + 1)).c_str());
      store->Execute("COMMIT");
    }
  } catch (const StoreError& e) {
    *error = path + ": " + e.what();
    return nullptr;
  }
  return store;
}

SqliteStore::SqliteStore(sqlite3* db) : db_(db), statements_(std::make_unique<StatementCache>(db)) {}

SqliteStore::~SqliteStore() {
  statements_.reset();
  sqlite3_close(db_);
}

void SqliteStore::Execute(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown failure";
    sqlite3_free(message);
    throw StoreError(text);
  }
}

bool SqliteStore::Transact(const std::function<bool(Store&)>& work) {
  std::lock_guard<std::mutex> lock(mutex_);
  return RunTransaction(work);
}

bool SqliteStore::TransactLazily(const std::function<bool(Store&)>& work) {
  std::lock_guard<std::mutex> lock(mutex_);
  Execute("PRAGMA synchronous=NORMAL");
  bool committed;
  try {
    committed = RunTransaction(work);
  } catch (...) {
    Execute("PRAGMA synchronous=FULL");
    throw;
  }
  Execute("PRAGMA synchronous=FULL");
  return committed;
}

bool SqliteStore::TransactReading(const std::function<bool(Store&)>& work) {
  std::lock_guard<std::mutex> lock(mutex_);
  return RunTransaction(work, "BEGIN DEFERRED");
}

bool SqliteStore::RunTransaction(const std::function<bool(Store&)>& work, const char* begin) {
  Execute(begin);
  bool commit;
  try {
    commit = work(*this);
  } catch (...) {
    Execute("ROLLBACK");
    throw;
  }
  Execute(commit ? "COMMIT" : "ROLLBACK");
  return commit;
}

std::optional<User> SqliteStore::FindUser(std::string_view name) {
  Statement s(*statements_, "SELECT name, password_hash FROM users WHERE name_key = ?");
  s.Bind(Key(name));
  if (!s.Step()) return std::nullopt;
  return User{s.Text(0), s.Text(1)};
}

void SqliteStore::PutUser(const User& user) {
  Statement(*statements_,
            "INSERT INTO users(name_key, name, password_hash) VALUES(?, ?, ?) "
            "ON CONFLICT(name_key) DO UPDATE SET password_hash = excluded.password_hash")
      .Bind(Key(user.name))
      .Bind(user.name)
      .Bind(user.passwordHash)
      .Run();
}

std::vector<User> SqliteStore::Users() {
  Statement s(*statements_, "SELECT name, password_hash FROM users ORDER BY name_key");
  std::vector<User> out;
  while (s.Step()) out.push_back(User{s.Text(0), s.Text(1)});
  return out;
}

std::optional<Entry> SqliteStore::FindEntry(std::int64_t parentId, std::string_view name) {
  Statement s(*statements_, (std::string(kEntryColumns) + "WHERE parent_id = ? AND name_key = ?").c_str());
  s.Bind(parentId).Bind(Key(name));
  return OneEntry(s);
}

std::optional<Entry> SqliteStore::EntryById(std::int64_t id) {
  Statement s(*statements_, (std::string(kEntryColumns) + "WHERE id = ?").c_str());
  s.Bind(id);
  return OneEntry(s);
}

std::optional<Entry> SqliteStore::FindEntryByGuid(std::string_view guid) {
  Statement s(*statements_, (std::string(kEntryColumns) + "WHERE guid_key = ?").c_str());
  s.Bind(Key(guid));
  return OneEntry(s);
}

std::vector<Entry> SqliteStore::Children(std::int64_t parentId) {
  Statement s(*statements_, (std::string(kEntryColumns) + "WHERE parent_id = ? ORDER BY name_key").c_str());
  s.Bind(parentId);
  std::vector<Entry> out;
  while (s.Step()) out.push_back(ReadEntry(s));
  return out;
}

std::int64_t SqliteStore::AddEntry(const Entry& entry) {
  Statement s(*statements_,
              "INSERT INTO entries(parent_id, kind, name, name_key, guid, guid_key) "
              "VALUES(?, ?, ?, ?, ?, ?)");
  s.Bind(entry.parentId).Bind(static_cast<std::int64_t>(entry.kind)).Bind(entry.name)
      .Bind(Key(entry.name)).Bind(entry.guid);
  if (entry.guid.empty()) {
    s.BindNull();
  } else {
    s.Bind(Key(entry.guid));
  }
  s.Run();
  return sqlite3_last_insert_rowid(db_);
}

void SqliteStore::MoveEntry(std::int64_t id, std::int64_t parentId, std::string_view name) {
  Statement(*statements_, "UPDATE entries SET parent_id = ?, name = ?, name_key = ? WHERE id = ?")
      .Bind(parentId)
      .Bind(name)
      .Bind(Key(name))
      .Bind(id)
      .Run();
}

void SqliteStore::DeleteEntry(std::int64_t id) {
  Statement(*statements_, "DELETE FROM entries WHERE id = ?").Bind(id).Run();
}

std::vector<Revision> SqliteStore::Revisions(std::int64_t entryId) {
  Statement s(*statements_,
              "SELECT number, content, size, crc32, created, user, version, comment, location, "
              "machine FROM revisions WHERE entry_id = ? ORDER BY number");
  s.Bind(entryId);
  std::vector<Revision> out;
  while (s.Step()) {
    out.push_back(Revision{entryId, static_cast<int>(s.Int(0)), s.Text(1),
                           static_cast<std::uint64_t>(s.Int(2)),
                           static_cast<std::uint32_t>(s.Int(3)), s.Int(4), s.Text(5), s.Text(6),
                           s.Text(7), s.Text(8), s.Text(9)});
  }
  return out;
}

void SqliteStore::AddRevision(const Revision& r) {
  Statement(*statements_,
            "INSERT INTO revisions(entry_id, number, content, size, crc32, created, user, "
            "version, comment, location, machine) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .Bind(r.entryId)
      .Bind(static_cast<std::int64_t>(r.number))
      .Bind(r.content)
      .Bind(static_cast<std::int64_t>(r.size))
      .Bind(static_cast<std::int64_t>(r.crc32))
      .Bind(r.created)
      .Bind(r.user)
      .Bind(r.version)
      .Bind(r.comment)
      .Bind(r.location)
      .Bind(r.machine)
      .Run();
}

void SqliteStore::DeleteRevision(std::int64_t entryId, int number) {
  Statement(*statements_, "DELETE FROM revisions WHERE entry_id = ? AND number = ?")
      .Bind(entryId)
      .Bind(static_cast<std::int64_t>(number))
      .Run();
}

bool SqliteStore::ContentInUse(std::string_view content) {
  Statement s(*statements_,
              "SELECT EXISTS(SELECT 1 FROM revisions WHERE content = ?1) OR "
              "EXISTS(SELECT 1 FROM incoming_files WHERE content = ?1)");
  s.Bind(content);
  return s.Step() && s.Int(0) != 0;
}

std::optional<CheckOut> SqliteStore::FindCheckOut(std::int64_t entryId) {
  Statement s(*statements_, "SELECT user, location, machine, since FROM checkouts WHERE entry_id = ?");
  s.Bind(entryId);
  if (!s.Step()) return std::nullopt;
  return CheckOut{s.Text(0), s.Text(1), s.Text(2), s.Int(3)};
}

void SqliteStore::PutCheckOut(std::int64_t entryId, const std::optional<CheckOut>& c) {
  if (!c) {
    Statement(*statements_, "DELETE FROM checkouts WHERE entry_id = ?").Bind(entryId).Run();
    return;
  }
  Statement(*statements_,
            "INSERT OR REPLACE INTO checkouts(entry_id, user, location, machine, since) "
            "VALUES(?, ?, ?, ?, ?)")
      .Bind(entryId)
      .Bind(c->user)
      .Bind(c->location)
      .Bind(c->machine)
      .Bind(c->since)
      .Run();
}

Properties SqliteStore::PropertiesOf(std::int64_t entryId) {
  Statement s(*statements_, "SELECT name, value FROM properties WHERE entry_id = ? ORDER BY name");
  s.Bind(entryId);
  Properties out;
  while (s.Step()) out.emplace_back(s.Text(0), s.Text(1));
  return out;
}

void SqliteStore::PutProperty(std::int64_t entryId, std::string_view name, std::string_view value) {
  Statement(*statements_, "INSERT OR REPLACE INTO properties(entry_id, name, value) VALUES(?, ?, ?)")
      .Bind(entryId)
      .Bind(name)
      .Bind(value)
      .Run();
}

std::vector<Link> SqliteStore::LinksFrom(std::string_view folder, std::string_view name) {
  Statement s(*statements_, (std::string(kLinkColumns) + "WHERE parent_key = ? ORDER BY id").c_str());
  s.Bind(LinkKey(folder, name));
  return ReadLinks(s);
}

std::vector<Link> SqliteStore::AllLinks() {
  Statement s(*statements_, (std::string(kLinkColumns) + "ORDER BY id").c_str());
  return ReadLinks(s);
}

void SqliteStore::AddLink(const Link& l) {
  Statement(*statements_,
            "INSERT INTO links(parent_key, parent_folder, parent_name, parent_rev, parent_guid, "
            "child_folder, child_name, child_rev, child_guid, key, type, category) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .Bind(LinkKey(l.parentFolder, l.parentName))
      .Bind(l.parentFolder)
      .Bind(l.parentName)
      .Bind(l.parentRev)
      .Bind(l.parentGuid)
      .Bind(l.childFolder)
      .Bind(l.childName)
      .Bind(l.childRev)
      .Bind(l.childGuid)
      .Bind(l.key)
      .Bind(static_cast<std::int64_t>(l.type))
      .Bind(static_cast<std::int64_t>(l.category))
      .Run();
}

void SqliteStore::DeleteLinks(std::string_view folder, std::string_view name,
                              std::optional<int> category) {
  if (category) {
    Statement(*statements_, "DELETE FROM links WHERE parent_key = ? AND category = ?")
        .Bind(LinkKey(folder, name))
        .Bind(static_cast<std::int64_t>(*category))
        .Run();
  } else {
    Statement(*statements_, "DELETE FROM links WHERE parent_key = ?").Bind(LinkKey(folder, name)).Run();
  }
}

void SqliteStore::PutIncoming(const Incoming& incoming) {
  Statement(*statements_, "INSERT INTO incoming(token, user, created) VALUES(?, ?, ?)")
      .Bind(incoming.token)
      .Bind(incoming.user)
      .Bind(incoming.created)
      .Run();
}

std::optional<Incoming> SqliteStore::FindIncoming(std::string_view token) {
  Statement s(*statements_, "SELECT token, user, created FROM incoming WHERE token = ?");
  s.Bind(token);
  if (!s.Step()) return std::nullopt;
  return Incoming{s.Text(0), s.Text(1), s.Int(2)};
}

void SqliteStore::PutIncomingFile(std::string_view token, const IncomingFile& f) {
  Statement(*statements_,
            "INSERT OR REPLACE INTO incoming_files(token, name, name_key, content, size, crc32) "
            "VALUES(?, ?, ?, ?, ?, ?)")
      .Bind(token)
      .Bind(f.name)
      .Bind(Key(f.name))
      .Bind(f.content)
      .Bind(static_cast<std::int64_t>(f.size))
      .Bind(static_cast<std::int64_t>(f.crc32))
      .Run();
}

std::vector<IncomingFile> SqliteStore::IncomingFiles(std::string_view token) {
  Statement s(*statements_,
              "SELECT name, content, size, crc32 FROM incoming_files WHERE token = ? "
              "ORDER BY name_key");
  s.Bind(token);
  std::vector<IncomingFile> out;
  while (s.Step()) {
    out.push_back(IncomingFile{s.Text(0), s.Text(1), static_cast<std::uint64_t>(s.Int(2)),
                               static_cast<std::uint32_t>(s.Int(3))});
  }
  return out;
}

void SqliteStore::DeleteIncoming(std::string_view token) {
  Statement(*statements_, "DELETE FROM incoming WHERE token = ?").Bind(token).Run();
}

std::vector<std::string> SqliteStore::IncomingBefore(std::int64_t time) {
  Statement s(*statements_, "SELECT token FROM incoming WHERE created < ?");
  s.Bind(time);
  std::vector<std::string> out;
  while (s.Step()) out.push_back(s.Text(0));
  return out;
}

void SqliteStore::AddHookPost(std::string_view user, std::int64_t received, std::string_view body) {
  Statement(*statements_, "INSERT INTO hook_posts(user, received, body) VALUES(?, ?, ?)")
      .Bind(user)
      .Bind(received)
      .Bind(body)
      .Run();
}

std::vector<HookPost> SqliteStore::HookPosts() {
  Statement s(*statements_, "SELECT user, received, body FROM hook_posts ORDER BY id");
  std::vector<HookPost> out;
  while (s.Step()) out.push_back(HookPost{s.Text(0), s.Int(1), s.Text(2)});
  return out;
}

}  // namespace dovetail::vault
