// The vault's metadata store: users, the tree of folders and files, their
// revisions, check-outs, properties, links, incoming uploads and hook posts.
// The pages reach the store only through this interface, so that another
// database can stand behind it without touching them. Every call runs inside
// Transact; a failure of the database throws StoreError, which ends the
// transaction with a rollback.
#ifndef DOVETAIL_VAULT_STORE_STORE_H_
#define DOVETAIL_VAULT_STORE_STORE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dovetail::vault {

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct User {
  std::string name;
  std::string passwordHash;  // see passwords.h
};

// Folders and files form one tree; a related file (a preview, a bill of
// materials, ...) hangs below its base file and is named by its suffix.
enum class EntryKind { kFolder = 1, kFile = 2, kRelated = 3 };

struct Entry {
  std::int64_t id = 0;
  std::int64_t parentId = 0;
  EntryKind kind = EntryKind::kFolder;
  std::string name;  // as given; names are unique in a folder without regard to case
  std::string guid;  // files only
};

struct Revision {
  std::int64_t entryId = 0;
  int number = 0;       // 1, 2, ... per entry
  std::string content;  // content address (see content_store.h)
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
  std::int64_t created = 0;  // seconds since 1970 UTC
  std::string user, version, comment, location, machine;
};

struct CheckOut {
  std::string user, location, machine;
  std::int64_t since = 0;
};

// One link from a parent file to a child file, as the client posted it.
struct Link {
  std::string parentFolder, parentName, parentRev, parentGuid;
  std::string childFolder, childName, childRev, childGuid, key;
  int type = 0, category = 0;
};

// A group of files posted to the hook page, kept as it came.
struct HookPost {
  std::string user;
  std::int64_t received = 0;
  std::string body;
};

// A folder of bytes uploaded but not yet registered, owned by one user.
struct Incoming {
  std::string token, user;
  std::int64_t created = 0;
};

struct IncomingFile {
  std::string name, content;
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
};

using Properties = std::vector<std::pair<std::string, std::string>>;

class Store {
 public:
  static constexpr std::int64_t kRootId = 1;

  virtual ~Store() = default;

  // Runs `work` as one transaction, committed iff it returns true; a
  // transaction that would conflict with another waits, or is rolled back and
  // `work` runs again, so `work` must leave nothing behind but its store
  // changes and what it may redo. A StoreError thrown inside rolls back and
  // is passed on. REQUIRES: not called from inside `work`.
  virtual bool Transact(const std::function<bool(Store&)>& work) = 0;
  // Transact for work whose loss in a crash does no harm (an incoming folder,
  // the record of an upload not registered yet): the store may commit it
  // without waiting for the disk. A later Transact that commits makes it
  // durable too, so what a committed revision relies on is never lost
  // without the revision. The plain Transact here; a store may do better.
  virtual bool TransactLazily(const std::function<bool(Store&)>& work) { return Transact(work); }
  // Transact for work that only reads: the store may take lighter locks.
  // The plain Transact here; a store may do better.
  virtual bool TransactReading(const std::function<bool(Store&)>& work) { return Transact(work); }

  virtual std::optional<User> FindUser(std::string_view name) = 0;
  // Adds the user or replaces the password hash of one with the same name.
  virtual void PutUser(const User& user) = 0;
  // Every user, by name.
  virtual std::vector<User> Users() = 0;

  // The child of `parentId` named `name` (without regard to case).
  virtual std::optional<Entry> FindEntry(std::int64_t parentId, std::string_view name) = 0;
  virtual std::optional<Entry> EntryById(std::int64_t id) = 0;
  // The file whose identity is `guid` (without regard to case).
  virtual std::optional<Entry> FindEntryByGuid(std::string_view guid) = 0;
  // Children sorted by name.
  virtual std::vector<Entry> Children(std::int64_t parentId) = 0;
  // Returns the new entry's id. REQUIRES: no child of that name exists.
  virtual std::int64_t AddEntry(const Entry& entry) = 0;
  virtual void MoveEntry(std::int64_t id, std::int64_t parentId, std::string_view name) = 0;
  // Removes the entry with everything below it and all it owns.
  virtual void DeleteEntry(std::int64_t id) = 0;

  // Oldest first.
  virtual std::vector<Revision> Revisions(std::int64_t entryId) = 0;
  virtual void AddRevision(const Revision& revision) = 0;
  virtual void DeleteRevision(std::int64_t entryId, int number) = 0;
  // Returns true iff a revision or an incoming file names `content`.
  virtual bool ContentInUse(std::string_view content) = 0;
  // Holds `content` for this transaction: another transaction that claims it
  // waits, or fails and is run again, until this one has ended, and then sees
  // what this one committed. A transaction claims a content before it puts
  // it in place and records it, and before it removes an unused one, so that
  // the two never cross (also between several servers on one database).
  virtual void ClaimContent(std::string_view content) = 0;

  virtual std::optional<CheckOut> FindCheckOut(std::int64_t entryId) = 0;
  // Records the check-out, or removes it when `checkOut` is empty.
  virtual void PutCheckOut(std::int64_t entryId, const std::optional<CheckOut>& checkOut) = 0;

  // Sorted by name.
  virtual Properties PropertiesOf(std::int64_t entryId) = 0;
  virtual void PutProperty(std::int64_t entryId, std::string_view name, std::string_view value) = 0;

  // Links whose parent is that file (folder and name without regard to case).
  virtual std::vector<Link> LinksFrom(std::string_view folder, std::string_view name) = 0;
  virtual void AddLink(const Link& link) = 0;
  // Every link, in the order added.
  virtual std::vector<Link> AllLinks() = 0;
  // Removes the parent's links, of one category or (nullopt) all.
  virtual void DeleteLinks(std::string_view folder, std::string_view name,
                           std::optional<int> category) = 0;

  virtual void PutIncoming(const Incoming& incoming) = 0;
  virtual std::optional<Incoming> FindIncoming(std::string_view token) = 0;
  // Adds the file, or replaces one of the same name (without regard to case).
  virtual void PutIncomingFile(std::string_view token, const IncomingFile& file) = 0;
  virtual std::vector<IncomingFile> IncomingFiles(std::string_view token) = 0;
  virtual void DeleteIncoming(std::string_view token) = 0;
  // Tokens of incoming folders created before `time`.
  virtual std::vector<std::string> IncomingBefore(std::int64_t time) = 0;

  virtual void AddHookPost(std::string_view user, std::int64_t received, std::string_view body) = 0;
  // Every hook post, in the order received.
  virtual std::vector<HookPost> HookPosts() = 0;
};

}  // namespace dovetail::vault

#endif  // DOVETAIL_VAULT_STORE_STORE_H_
