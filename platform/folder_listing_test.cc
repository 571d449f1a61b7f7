#include "platform/folder_listing.h"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "testing/scratch.h"

namespace dovetail {
namespace {

TEST(FolderListingTest, ListsEntriesWithoutFollowingLinks) {
  ScratchFolder scratch;
  const std::string& dir = scratch.path();
  std::ofstream(dir + "/file") << "abc";
  ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("sub", (dir + "/link").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);

  std::vector<FolderEntry> entries;
  EntryStatus opened;
  ASSERT_TRUE(ListFolderEntries(dir, &entries, &opened));
  std::map<std::string, EntryKind> kinds;
  for (const FolderEntry& e : entries) kinds[e.name] = e.status.kind;
  EXPECT_EQ(kinds, (std::map<std::string, EntryKind>{{"fifo", EntryKind::kOther},
                                                     {"file", EntryKind::kFile},
                                                     {"link", EntryKind::kSymbolicLink},
                                                     {"sub", EntryKind::kFolder}}));
  std::optional<EntryStatus> self = LinkStatus(dir);
  ASSERT_TRUE(self);
  EXPECT_EQ(opened.kind, EntryKind::kFolder);
  EXPECT_EQ(opened.inode, self->inode);
  EXPECT_EQ(LinkStatus(dir + "/file")->size, 3u);
  EXPECT_EQ(LinkStatus(dir + "/link")->kind, EntryKind::kSymbolicLink);
  EXPECT_FALSE(LinkStatus(dir + "/none"));
  EXPECT_FALSE(ListFolderEntries(dir + "/file", &entries, &opened));
  EXPECT_FALSE(ListFolderEntries(dir + "/none", &entries, &opened));

  EXPECT_TRUE(RemoveFile(dir + "/link"));
  EXPECT_TRUE(LinkStatus(dir + "/sub"));
  EXPECT_TRUE(RemoveFile(dir + "/file"));
  EXPECT_TRUE(RemoveFile(dir + "/file"));  // already gone
  EXPECT_FALSE(RemoveFile(dir + "/sub"));
}

}  // namespace
}  // namespace dovetail
