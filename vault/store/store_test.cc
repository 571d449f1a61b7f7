// The behaviour every Store promises, run against each store from one table
// of cases: SQLite in a scratch folder, PostgreSQL in a new database of the
// test run's server.
#include <gmock/gmock.h>

#include <memory>
#include <ostream>
#include <thread>

#include "testing/scratch.h"
#include "testing/test_postgres.h"
#include "vault/store/postgres_store.h"
#include "vault/store/sqlite_store.h"

namespace dovetail::vault {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// A place for one store, and handles on it (as several servers hold).
class StoreKind {
 public:
  virtual ~StoreKind() = default;
  virtual std::unique_ptr<Store> Open() = 0;
};

// The folder belongs to the kind, so every Open reaches the same database file, and the kind must
// outlive the stores it opened.
class SqliteKind : public StoreKind {
 public:
  std::unique_ptr<Store> Open() override {
    std::string error;
    std::unique_ptr<Store> store = SqliteStore::Open(folder_.path() + "/vault.db", &error);
    // Thrown and not returned as null, so a case can use the store unchecked and a failed open
    // ends the test with the reason.
    if (!store) throw StoreError(error);
    return store;
  }

 private:
  ScratchFolder folder_;
};

class PostgresKind : public StoreKind {
 public:
  std::unique_ptr<Store> Open() override {
    std::string error;
    std::unique_ptr<Store> store = PostgresStore::Open(uri_, &error);
    if (!store) throw StoreError(error);
    return store;
  }

 private:
  // Created once with the kind: repeated calls of Open share this database, while another kind
  // gets a new one.
  std::string uri_ = TestPostgres::Shared().NewDatabase();
};

// Any name but "sqlite" means PostgreSQL, so a further store in the suite's list of names needs a
// branch here.
std::unique_ptr<StoreKind> MakeKind(const std::string& name) {
  if (name == "sqlite") return std::make_unique<SqliteKind>();
  return std::make_unique<PostgresKind>();
}

// Runs `work` in one committed transaction.
template <typename Work>
void In(Store& store, Work work) {
  // Transact may run `work` again after a conflict, so `work` should assign to captured variables
  // and not accumulate in them. A failed ASSERT inside returns from `work` only; the transaction
  // still commits.
  store.Transact([&](Store& s) {
    work(s);
    return true;
  });
}

// The id 0 is a placeholder; the id to use is the one AddEntry returns.
std::int64_t AddFolder(Store& s, std::int64_t parent, const std::string& name) {
  return s.AddEntry(Entry{0, parent, EntryKind::kFolder, name, ""});
}

std::vector<std::string> NamesOf(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const Entry& e : entries) names.push_back(e.name);
  return names;
}

// Size and crc32 both lie above 2147483647, so a store that passed either through a signed 32-bit
// integer would fail the comparisons made on them.
Revision RevisionOf(std::int64_t entry, int number, const std::string& content) {
  Revision r;
  r.entryId = entry;
  r.number = number;
  r.content = content;
  r.size = 4000000000u;  // beyond 32 bits
  r.crc32 = 0xfedcba98u;
  r.created = 1767225600;
  r.user = "anna";
  r.comment = "first";
  return r;
}

// `run` is a plain function pointer, so the lambdas in the table cannot capture anything; a case
// opens its own handles from the kind it is given.
struct StoreCase {
  const char* name;
  void (*run)(StoreKind& kind);
};

// The names become part of the GoogleTest test names, so they must be unique and hold only
// letters, digits and underscores.
const StoreCase kCases[] = {
    {"AFailedOrRefusedTransactionLeavesNothing",
     [](StoreKind& kind) {
       std::unique_ptr<Store> store = kind.Open();
       EXPECT_FALSE(store->Transact([](Store& s) {
         AddFolder(s, Store::kRootId, "A");
         return false;
       }));
       // The second folder breaks the uniqueness of names, and the error must also take back the
       // first "A", which had been added without trouble.
       EXPECT_THROW(store->Transact([](Store& s) {
         AddFolder(s, Store::kRootId, "A");
         AddFolder(s, Store::kRootId, "a");  // the same name without regard to case
         return true;
       }),
                    StoreError);
       // Both transactions above had added an "A"; an empty root shows that neither left it
       // behind.
       In(*store, [](Store& s) { EXPECT_TRUE(s.Children(Store::kRootId).empty()); });
     }},
    {"NamesAreFoundWithoutRegardToCaseAndListedInOrder",
     [](StoreKind& kind) {
       std::unique_ptr<Store> store = kind.Open();
       In(*store, [](Store& s) {
         std::int64_t folder = AddFolder(s, Store::kRootId, "Projects");
         for (const char* name : {"b.prt", "A.asm", "a~.prt", "Zeta"}) {
           s.AddEntry(Entry{0, folder, EntryKind::kFile, name, std::string("{G-") + name + "}"});
         }
         std::optional<Entry> found = s.FindEntry(Store::kRootId, "PROJECTS");
         ASSERT_TRUE(found);
         EXPECT_EQ(found->id, folder);
         // Added out of order, and chosen to tell orders apart: sorting by bytes would put "Zeta"
         // before "a~.prt", because capitals come first there.
         EXPECT_THAT(NamesOf(s.Children(folder)), ElementsAre("A.asm", "a~.prt", "b.prt", "Zeta"));
         std::optional<Entry> byGuid = s.FindEntryByGuid("{g-B.PRT}");
         ASSERT_TRUE(byGuid);
         EXPECT_EQ(byGuid->name, "b.prt");
         EXPECT_EQ(byGuid->parentId, folder);
         // One call changes both folder and name, while the id stays the same.
         s.MoveEntry(byGuid->id, Store::kRootId, "c.prt");
         EXPECT_EQ(s.EntryById(byGuid->id)->name, "c.prt");
         EXPECT_FALSE(s.FindEntry(folder, "b.prt"));
       });
       // Folder and name are both free here; the clash is with the guid "{G-Zeta}" of the file
       // added above. Guids are unique over the whole tree, without regard to case.
       EXPECT_THROW(In(*store, [](Store& s) {
         s.AddEntry(Entry{0, Store::kRootId, EntryKind::kFile, "other", "{G-ZETA}"});
       }),
                    StoreError);
     }},
    {"UsersKeepTheirSpellingAndTakeANewPassword",
     [](StoreKind& kind) {
       std::unique_ptr<Store> store = kind.Open();
       In(*store, [](Store& s) {
         s.PutUser(User{"Anna", "hash-1"});
         s.PutUser(User{"bob", "hash-b"});
         // Matches "Anna" without regard to case, so this replaces the hash, keeps the first
         // spelling and leaves two users, not three.
         s.PutUser(User{"ANNA", "hash-2"});
       });
       In(*store, [](Store& s) {
         std::optional<User> anna = s.FindUser("anna");
         ASSERT_TRUE(anna);
         EXPECT_EQ(anna->name, "Anna");
         EXPECT_EQ(anna->passwordHash, "hash-2");
         EXPECT_FALSE(s.FindUser("carl"));
         EXPECT_EQ(s.Users().size(), 2u);
       });
     }},
    {"RevisionsCheckOutsAndPropertiesGoWithTheirEntry",
     [](StoreKind& kind) {
       std::unique_ptr<Store> store = kind.Open();
       // Declared outside the transactions because the second one needs the id the first one got.
       std::int64_t file = 0;
       In(*store, [&](Store& s) {
         std::int64_t folder = AddFolder(s, Store::kRootId, "F");
         file = s.AddEntry(Entry{0, folder, EntryKind::kFile, "a.prt", "{1}"});
         s.AddRevision(RevisionOf(file, 1, "c1"));
         s.AddRevision(RevisionOf(file, 2, "c2"));
         s.PutCheckOut(file, CheckOut{"anna", "/home/anna", "PC", 5});
         // An entry has at most one check-out: this replaces anna's instead of failing or adding a
         // second.
         s.PutCheckOut(file, CheckOut{"bob", "/home/bob", "PC2", 6});
         s.PutProperty(file, "b", "2");
         s.PutProperty(file, "a", "1");
         // Overwrites the "2" given above, so two properties remain, and they come back by name
         // although "b" was added first.
         s.PutProperty(file, "b", "3");
       });
       In(*store, [&](Store& s) {
         std::vector<Revision> revisions = s.Revisions(file);
         ASSERT_EQ(revisions.size(), 2u);
         EXPECT_EQ(revisions[0].number, 1);
         EXPECT_EQ(revisions[0].size, 4000000000u);
         EXPECT_EQ(revisions[0].crc32, 0xfedcba98u);
         EXPECT_EQ(revisions[1].content, "c2");
         EXPECT_EQ(s.FindCheckOut(file)->user, "bob");
         EXPECT_THAT(s.PropertiesOf(file), ElementsAre(Pair("a", "1"), Pair("b", "3")));
         // Only revision 1 names "c1", so deleting that revision must turn the answer to false.
         EXPECT_TRUE(s.ContentInUse("c1"));
         s.DeleteRevision(file, 1);
         EXPECT_FALSE(s.ContentInUse("c1"));
         s.PutCheckOut(file, std::nullopt);
         EXPECT_FALSE(s.FindCheckOut(file));
         // Checked out again so that the deletion below has a check-out to remove.
         s.PutCheckOut(file, CheckOut{"anna", "/home/anna", "PC", 5});
         // Deletes the folder and not the file: the file has to go as something below it, taking
         // along revision 2, its check-out and its properties.
         s.DeleteEntry(s.FindEntry(Store::kRootId, "F")->id);
         EXPECT_FALSE(s.EntryById(file));
         EXPECT_TRUE(s.Revisions(file).empty());
         EXPECT_FALSE(s.FindCheckOut(file));
         EXPECT_TRUE(s.PropertiesOf(file).empty());
         EXPECT_FALSE(s.ContentInUse("c2"));
       });
     }},
    {"LinksAreKeptByTheirParentsName",
     [](StoreKind& kind) {
       std::unique_ptr<Store> store = kind.Open();
       In(*store, [](Store& s) {
         // No entries are created for these files: links are stored and found by folder and name
         // as text. The last two numbers are type and category.
         s.AddLink(Link{"/A/", "asm.asm", "1", "{P}", "/A/", "p1.prt", "2", "{C1}", "k1", 0, 1});
         s.AddLink(Link{"/A/", "asm.asm", "1", "{P}", "/A/", "p2.prt", "2", "{C2}", "k2", 0, 2});
         s.AddLink(Link{"/B/", "other.asm", "1", "{Q}", "/A/", "p1.prt", "2", "{C1}", "k3", 0, 1});
       });
       In(*store, [](Store& s) {
         std::vector<Link> links = s.LinksFrom("/a/", "ASM.asm");
         ASSERT_EQ(links.size(), 2u);
         EXPECT_EQ(links[0].childName, "p1.prt");
         EXPECT_EQ(links[1].category, 2);
         // Takes only "k1", of category 1, and leaves "k2" for the call without a category. "k3"
         // has the same child as "k1" but another parent, so it survives both.
         s.DeleteLinks("/A/", "asm.asm", 1);
         EXPECT_EQ(s.LinksFrom("/A/", "asm.asm").size(), 1u);
         s.DeleteLinks("/A/", "asm.asm", std::nullopt);
         EXPECT_TRUE(s.LinksFrom("/A/", "asm.asm").empty());
         ASSERT_EQ(s.AllLinks().size(), 1u);
         EXPECT_EQ(s.AllLinks()[0].key, "k3");
       });
     }},
    {"IncomingFoldersHoldOneFileANameAndAgeOut",
     [](StoreKind& kind) {
       std::unique_ptr<Store> store = kind.Open();
       In(*store, [](Store& s) {
         s.PutIncoming(Incoming{"t1", "anna", 100});
         s.PutIncoming(Incoming{"t2", "bob", 200});
         s.PutIncomingFile("t1", IncomingFile{"a.prt", "x1", 1, 2});
         // Replaces "a.prt" together with its spelling, unlike PutUser, which keeps the first
         // spelling.
         s.PutIncomingFile("t1", IncomingFile{"A.PRT", "x2", 3, 4});
         s.PutIncomingFile("t1", IncomingFile{"b.prt", "x3", 5, 6});
       });
       In(*store, [](Store& s) {
         std::vector<IncomingFile> files = s.IncomingFiles("t1");
         ASSERT_EQ(files.size(), 2u);
         EXPECT_EQ(files[0].name, "A.PRT");
         EXPECT_EQ(files[0].content, "x2");
         EXPECT_EQ(s.FindIncoming("t2")->user, "bob");
         // "t1" was created at 100 and "t2" at 200, so 150 separates them.
         EXPECT_THAT(s.IncomingBefore(150), ElementsAre("t1"));
         // An incoming file counts as a use just as a revision does. "x3" is named only by a file
         // in "t1", so it falls out of use when that folder is deleted.
         EXPECT_TRUE(s.ContentInUse("x3"));
         s.DeleteIncoming("t1");
         EXPECT_FALSE(s.FindIncoming("t1"));
         EXPECT_TRUE(s.IncomingFiles("t1").empty());
         EXPECT_FALSE(s.ContentInUse("x3"));
       });
     }},
    {"HookPostsComeBackInTheOrderReceived",
     [](StoreKind& kind) {
       std::unique_ptr<Store> store = kind.Open();
       In(*store, [](Store& s) {
         // The later time goes in first, so the check below tells the order of adding (bob, anna)
         // from an order by the received field (anna, bob).
         s.AddHookPost("bob", 20, "<DocGroup>2</DocGroup>");
         s.AddHookPost("anna", 10, "<DocGroup>1</DocGroup>");
       });
       // A second handle, opened while the first is still there, must see what the first has
       // committed.
       std::unique_ptr<Store> other = kind.Open();
       In(*other, [](Store& s) {
         std::vector<HookPost> posts = s.HookPosts();
         ASSERT_EQ(posts.size(), 2u);
         EXPECT_EQ(posts[0].user, "bob");
         EXPECT_EQ(posts[1].received, 10);
       });
     }},
    // Several handles, as several servers hold them, each adding the next
    // revision of the same file from threads of their own: each number
    // once, none lost, and a check-out taken by one never silently taken
    // over by another.
    {"ConcurrentRevisionsOfOneFileTakeEachNumberOnce",
     [](StoreKind& kind) {
       std::vector<std::unique_ptr<Store>> stores;
       for (int i = 0; i < 3; ++i) stores.push_back(kind.Open());
       std::int64_t file = 0;
       In(*stores[0], [&](Store& s) {
         file = s.AddEntry(Entry{0, Store::kRootId, EntryKind::kFile, "a.prt", "{1}"});
       });
       constexpr int kThreads = 6, kEach = 8;
       std::vector<std::thread> threads;
       for (int t = 0; t < kThreads; ++t) {
         threads.emplace_back([&, t] {
           // Six threads over three handles: threads 0 and 3 share the first, 1 and 4 the second,
           // 2 and 5 the third. Transactions thus compete both within one handle and between
           // handles.
           Store& store = *stores[static_cast<std::size_t>(t) % stores.size()];
           std::string user = "user" + std::to_string(t);
           for (int i = 0; i < kEach; ++i) {
             // Reading the last number and adding the next must happen in one transaction, or two
             // threads could both read 5 and both add 6. Everything is computed afresh from the
             // store on each run, so a rolled-back attempt can be repeated.
             store.Transact([&](Store& s) {
               std::vector<Revision> revisions = s.Revisions(file);
               Revision next = RevisionOf(file, revisions.empty() ? 1 : revisions.back().number + 1,
                                          "c");
               next.user = user;
               // Marks the revision whose transaction found the file free and is about to take it.
               // This is decided before PutCheckOut below, after which the file would look taken;
               // the others get an empty comment.
               next.comment = s.FindCheckOut(file) ? "" : "took the check-out";
               s.AddRevision(next);
               if (!s.FindCheckOut(file)) s.PutCheckOut(file, CheckOut{user, "", "", 0});
               return true;
             });
           }
         });
       }
       // The threads use the stores and the file id by reference, so all must have ended before
       // the results are read and those variables go away.
       for (std::thread& thread : threads) thread.join();
       In(*stores[1], [&](Store& s) {
         std::vector<Revision> revisions = s.Revisions(file);
         // 6 threads times 8 rounds make 48 revisions. With the check below that they are numbered
         // 1 to 48 in order, this rules out gaps, repeats and losses.
         ASSERT_EQ(revisions.size(), static_cast<std::size_t>(kThreads * kEach));
         std::vector<std::string> takers;
         for (std::size_t i = 0; i < revisions.size(); ++i) {
           EXPECT_EQ(revisions[i].number, static_cast<int>(i) + 1);
           if (!revisions[i].comment.empty()) takers.push_back(revisions[i].user);
         }
         // Two transactions that both found the file free would leave two marked revisions, even
         // though the later check-out had overwritten the earlier.
         ASSERT_EQ(takers.size(), 1u);
         EXPECT_EQ(s.FindCheckOut(file)->user, takers[0]);
       });
     }},
};

// GoogleTest prints a case by its name (also into the test list CTest names
// its tests from), not by its address.
void PrintTo(const StoreCase* c, std::ostream* out) { *out << c->name; }

// The parameter pairs a store's name, as MakeKind takes it, with a case from the table.
class StoreContract
    : public ::testing::TestWithParam<std::tuple<std::string, const StoreCase*>> {};

// A new kind for each test, so no case sees another's data. It is declared here so that it
// outlives the stores the case opens.
TEST_P(StoreContract, Holds) {
  std::unique_ptr<StoreKind> kind = MakeKind(std::get<0>(GetParam()));
  std::get<1>(GetParam())->run(*kind);
}

// Hands out pointers into kCases, which stay valid because the table has static storage duration.
std::vector<const StoreCase*> AllCases() {
  std::vector<const StoreCase*> out;
  for (const StoreCase& c : kCases) out.push_back(&c);
  return out;
}

// Combine runs every case against every store name, so a case added to the table is tested on both
// stores without a change here.
INSTANTIATE_TEST_SUITE_P(
    EveryStore, StoreContract,
    ::testing::Combine(::testing::Values("sqlite", "postgresql"), ::testing::ValuesIn(AllCases())),
    [](const ::testing::TestParamInfo<StoreContract::ParamType>& param) {
      // Gives names such as "sqlite_LinksAreKeptByTheirParentsName" in place of a running index.
      return std::get<0>(param.param) + "_" + std::get<1>(param.param)->name;
    });

}  // namespace
}  // namespace dovetail::vault
