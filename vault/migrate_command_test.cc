/*
 * Runs the migration from a SQLite data folder into a fresh PostgreSQL database, once with a sound
 * source and once with a damaged content. FillVault builds the source through the same store
 * interfaces the migration reads, and both tests judge the outcome by RunMigrate's exit code and
 * messages and by DescribeVault on the destination. The tests need a PostgreSQL server that
 * TestPostgres can reach.
 */
#include "vault/migrate_command.h"

#include <filesystem>
#include <sstream>

#include <gmock/gmock.h>

#include "testing/scratch.h"
#include "testing/test_postgres.h"
#include "vault/store/content_store.h"
#include "vault/store/open_store.h"

namespace dovetail::vault {
namespace {

using ::testing::HasSubstr;

// Stores `bytes` in the content store of `folder`; returns its address.
std::string PutContent(ContentStore& contents, const std::string& bytes) {
  std::unique_ptr<ContentWriter> writer = contents.NewContent();
  writer->Write(bytes.data(), bytes.size());
  // The address exists only once the content is sealed, so sealing follows the last Write and
  // comes before Place.
  std::string address = writer->Seal()->address;
  writer->Place();
  return address;
}

// A small vault of every kind of record in a SQLite data folder.
void FillVault(const std::string& folder) {
  std::string error;
  std::unique_ptr<Store> store = OpenStore("", folder, &error);
  std::unique_ptr<ContentStore> contents = OpenFileContentStore(folder, &error);
  // A failed ASSERT leaves only this helper, which must return void for it; the calling test runs
  // on. Both stores close when the helper returns, so the migration finds the folder unused.
  ASSERT_TRUE(store && contents) << error;
  std::string first = PutContent(*contents, "gear, revision 1");
  std::string second = PutContent(*contents, std::string(3 << 20, 'g'));
  std::string preview = PutContent(*contents, "preview");
  std::string waiting = PutContent(*contents, "uploaded, not registered");
  store->Transact([&](Store& s) {
    s.PutUser(User{"anna", "hash-a"});
    s.PutUser(User{"Bob", "hash-b"});
    // AddEntry returns the id the store gave, and the next entry hangs below it: folder, then
    // file, then the file's preview.
    std::int64_t projects = s.AddEntry(Entry{0, Store::kRootId, EntryKind::kFolder, "Projects", ""});
    std::int64_t gear = s.AddEntry(Entry{0, projects, EntryKind::kFile, "gear.prt", "{G1}"});
    std::int64_t related =
        s.AddEntry(Entry{0, gear, EntryKind::kRelated, ".!!^preview-sm^!!.jpg", ""});
    // The sizes match the bytes stored above: 16, 3 << 20 and 7.
    s.AddRevision(Revision{gear, 1, first, 16, 1, 100, "anna", "A", "first", "/w", "PC"});
    s.AddRevision(Revision{gear, 2, second, 3u << 20, 2, 200, "Bob", "B", "", "", ""});
    s.AddRevision(Revision{related, 1, preview, 7, 3, 150, "anna", "", "", "", ""});
    s.PutCheckOut(gear, CheckOut{"anna", "/home/anna/w", "PC", 300});
    s.PutProperty(gear, "Material", "steel");
    s.AddLink(Link{"/Projects/", "asm.asm", "1", "{A}", "/Projects/", "gear.prt", "2", "{G1}",
                   "k", 0, 1});
    s.PutIncoming(Incoming{"0123456789abcdef0123456789abcdef", "anna", 400});
    // No revision names this content, only the waiting upload, so the copy must follow uploads too
    // to reach four contents.
    s.PutIncomingFile("0123456789abcdef0123456789abcdef", IncomingFile{"next.prt", waiting, 24, 4});
    s.AddHookPost("anna", 500, "<DocGroup/>");
    return true;
  });
}

TEST(Migrate, CopiesEveryRecordAndContentAndChecksTheCopy) {
  ScratchFolder from, to;
  FillVault(from.path());
  std::string uri = TestPostgres::Shared().NewDatabase();
  std::ostringstream out, err;
  ASSERT_EQ(RunMigrate(from.path(), uri, to.path(), out, err), 0) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("4 contents"));

  std::string error;
  std::unique_ptr<Store> original = OpenStore("", from.path(), &error);
  std::unique_ptr<Store> copy = OpenStore(uri, to.path(), &error);
  ASSERT_TRUE(original && copy) << error;
  std::vector<std::string> lines = DescribeVault(*copy);
  EXPECT_EQ(lines, DescribeVault(*original));
  // 2 users, 3 entries, 3 revisions, and one each of check-out, property, link, incoming folder,
  // incoming file and hook post make 14; a new kind of record in FillVault changes this number.
  EXPECT_EQ(lines.size(), 14u);
  std::unique_ptr<ContentStore> contents = OpenFileContentStore(to.path(), &error);
  EXPECT_EQ(contents->Addresses().size(), 4u);

  // A second copy into the same place is refused, and changes nothing.
  EXPECT_EQ(RunMigrate(from.path(), uri, to.path(), out, err), 1);
  EXPECT_THAT(err.str(), HasSubstr("holds a vault already"));
  EXPECT_EQ(DescribeVault(*copy), lines);
}

TEST(Migrate, StopsBeforeTheMetadataWhenAContentIsMissingOrDamaged) {
  ScratchFolder from;
  FillVault(from.path());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(from.path() + "/contents")) {
    // Of the sizes 7, 16, 24 and 3 << 20 only the preview has 7 bytes, so exactly one content is
    // damaged.
    if (entry.is_regular_file() && entry.file_size() == 7) {
      WriteTestFile(entry.path().string(), "PREVIEW");  // same size, other bytes
    }
  }
  ScratchFolder to;
  std::string uri = TestPostgres::Shared().NewDatabase();
  std::ostringstream out, err;
  EXPECT_EQ(RunMigrate(from.path(), uri, to.path(), out, err), 1);
  EXPECT_THAT(err.str(), HasSubstr("is damaged in the source"));
  std::string error;
  std::unique_ptr<Store> copy = OpenStore(uri, to.path(), &error);
  ASSERT_TRUE(copy) << error;
  // An empty description shows that no record went in before the contents were checked.
  EXPECT_TRUE(DescribeVault(*copy).empty());
}

}  // namespace
}  // namespace dovetail::vault
