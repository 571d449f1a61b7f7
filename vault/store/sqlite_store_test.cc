/*
 * Exercises two things, with a new scratch folder for each test: the schema version an SQLite
 * database file carries, and the path of a content through NewContent, Write, Seal and Place in a
 * file-backed content store. The schema test goes around the store with raw sqlite3 calls to read
 * and alter user_version. The content tests count the files under tmp to see what an upload leaves
 * behind, and fork a process to stand for a server that dies mid-upload.
 */
#include "vault/store/sqlite_store.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>

#include "testing/scratch.h"
#include "vault/store/content_store.h"

namespace dovetail::vault {
namespace {

using ::testing::HasSubstr;

int SchemaVersionOf(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
  sqlite3_step(stmt);
  int version = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return version;
}

TEST(SqliteStore, KeepsItsSchemaVersionAndRefusesANewerOne) {
  ScratchFolder folder;
  std::string path = folder.path() + "/vault.db";
  std::string error;
  {
    std::unique_ptr<SqliteStore> store = SqliteStore::Open(path, &error);
    ASSERT_TRUE(store) << error;
    store->Transact([](Store& s) {
      s.PutUser(User{"anna", "hash"});
      return true;
    });
  }
  EXPECT_EQ(SchemaVersionOf(path), SqliteStore::kSchemaVersion);
  {
    std::unique_ptr<SqliteStore> store = SqliteStore::Open(path, &error);
    ASSERT_TRUE(store) << error;
    std::optional<User> user;
    store->Transact([&](Store& s) {
      // Stored as "anna" and looked up as "ANNA": the data outlives the first store, and the
      // lookup ignores case but returns the stored spelling.
      user = s.FindUser("ANNA");
      return true;
    });
    ASSERT_TRUE(user);
    EXPECT_EQ(user->name, "anna");
  }

  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // 99 is above kSchemaVersion, so the next Open has to return null and set the error.
  sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_FALSE(SqliteStore::Open(path, &error));
  EXPECT_THAT(error, HasSubstr("schema version 99, newer than this release knows"));
}

// Files in the temporaries' folder, but for the lock files of live stores.
int TemporaryFiles(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder + "/tmp")) {
    // The condition adds 1 or 0 per directory entry.
    count += entry.is_regular_file() && entry.path().extension() != ".lock";
  }
  return count;
}

TEST(FileContentStore, StoresEachContentOnceAndLeavesNothingOfAnAbandonedOne) {
  ScratchFolder folder;
  std::string error;
  std::unique_ptr<ContentStore> contents = OpenFileContentStore(folder.path(), &error);
  ASSERT_TRUE(contents) << error;
  // Both rounds write "abc" in two pieces. The second must seal to the same address and still
  // place successfully, leaving one address in the store.
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<ContentWriter> writer = contents->NewContent();
    ASSERT_TRUE(writer->Write("ab", 2) && writer->Write("c", 1));
    std::optional<ContentInfo> info = writer->Seal();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->address, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(info->crc32, 0x352441c2u);
    EXPECT_EQ(info->size, 3u);
    EXPECT_TRUE(writer->Place());
  }
  EXPECT_EQ(contents->Addresses().size(), 1u);
  {
    // Destroyed at the end of the block without Seal or Place, which must remove its temporary.
    std::unique_ptr<ContentWriter> abandoned = contents->NewContent();
    ASSERT_TRUE(abandoned->Write("half", 4));
  }
  EXPECT_EQ(TemporaryFiles(folder.path()), 0);

  std::unique_ptr<ContentReader> reader =
      contents->Open("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string bytes;
  ASSERT_TRUE(reader && reader->Read(1, 2, &bytes));
  EXPECT_EQ(bytes, "bc");
  EXPECT_FALSE(contents->Open("../../etc/passwd"));
}

// Servers sharing one content folder: one that starts removes what a dead
// one left mid-upload, and leaves a running one's upload alone.
TEST(FileContentStore, RemovesTheTemporariesOfADeadServerOnly) {
  ScratchFolder folder;
  std::string error;
  std::unique_ptr<ContentStore> running = OpenFileContentStore(folder.path(), &error);
  ASSERT_TRUE(running) << error;
  std::unique_ptr<ContentWriter> live = running->NewContent();
  ASSERT_TRUE(live->Write("live", 4));
  // Sealed but not placed, so its bytes still count as a temporary while other stores open the
  // folder.
  ASSERT_TRUE(live->Seal());

  pid_t child = fork();
  // The child reports through its exit status, since a failed assertion in its copy of the test
  // would not reach the parent.
  if (child == 0) {
    std::string childError;
    std::unique_ptr<ContentStore> dying = OpenFileContentStore(folder.path(), &childError);
    std::unique_ptr<ContentWriter> half = dying ? dying->NewContent() : nullptr;
    bool written = half && half->Write("half", 4) && half->Seal();
    _exit(written ? 0 : 1);  // as a killed server: nothing cleaned up
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // One temporary is the live upload's, the other the child's, which stayed because _exit runs no
  // destructors.
  EXPECT_EQ(TemporaryFiles(folder.path()), 2);

  std::unique_ptr<ContentStore> next = OpenFileContentStore(folder.path(), &error);
  ASSERT_TRUE(next) << error;
  // Opening a store does the clean-up, from 2 to 1; that Place then succeeds shows the live upload
  // was the one kept.
  EXPECT_EQ(TemporaryFiles(folder.path()), 1);
  EXPECT_TRUE(live->Place());
  EXPECT_EQ(running->Addresses().size(), 1u);
}

}  // namespace
}  // namespace dovetail::vault
