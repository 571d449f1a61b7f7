// The Windows file backend, as the component meets it: UTF-16 names, "\"
// and drive letters, the read-only attribute, files renamed or removed while
// open, byte-range locks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <numeric>
#include <vector>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "platform/local_file.h"
#include "testing/scratch.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class WindowsFiles : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  // Backslashes, as the system writes paths.
  const std::string folder = [this] {
    std::string path = scratch.path();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }();

  std::vector<std::string> Names() {
    std::vector<FolderEntry> entries;
    EntryStatus opened;
    EXPECT_TRUE(ListFolderEntries(folder, &entries, &opened));
    std::vector<std::string> names;
    for (const FolderEntry& entry : entries) names.push_back(entry.name);
    return names;
  }
};

TEST(WindowsPaths, ParentFolderKnowsDrivesAndBothSeparators) {
  struct Case {
    const char* path;
    const char* parent;
  };
  for (Case c : {Case{"C:\\a\\b.txt", "C:\\a"}, Case{"C:\\a", "C:\\"}, Case{"C:\\", "C:\\"},
                 Case{"C:/a/b", "C:/a"}, Case{"\\a", "\\"}, Case{"a.txt", "."},
                 Case{"\\\\server\\share\\a", "\\\\server\\share"}}) {
    EXPECT_EQ(ParentFolder(c.path), c.parent) << c.path;
  }
}

TEST_F(WindowsFiles, NamesBeyondTheCodePageRoundTrip) {
  // UTF-8 in, UTF-16 at the system: names no ANSI code page holds.
  std::string sub = folder + "\\Zeichnungen \xC3\xBC\xE2\x82\xAC";
  ASSERT_TRUE(CreateFolders(sub + "/deeper\\still"));
  EXPECT_TRUE(IsDirectory(sub + "\\deeper/still"));
  std::string path = sub + "\\Gr\xC3\xB6\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC.txt";
  ASSERT_TRUE(WriteFileAtomically(path, std::string("a\0b", 3)));
  std::string data;
  ASSERT_TRUE(ReadWholeFile(path, &data));
  EXPECT_EQ(data, std::string("a\0b", 3));
  std::vector<FolderEntry> entries;
  EntryStatus opened;
  ASSERT_TRUE(ListFolderEntries(sub, &entries, &opened));
  std::vector<std::string> names;
  for (const FolderEntry& entry : entries) names.push_back(entry.name);
  EXPECT_THAT(names, UnorderedElementsAre("deeper", "Gr\xC3\xB6\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC.txt"));
  EXPECT_EQ(opened.kind, EntryKind::kFolder);
}

TEST_F(WindowsFiles, AtomicWriteReplacesAReadOnlyFileAndKeepsItReadOnly) {
  std::string path = folder + "\\a.txt";
  ASSERT_TRUE(WriteFileAtomically(path, "first", 0444));
  ASSERT_TRUE(ReadLocalFileStatus(path)->readOnly);
  ASSERT_TRUE(WriteFileAtomically(path, "second"));
  EXPECT_EQ(ReadTestFile(path), "second");
  EXPECT_TRUE(ReadLocalFileStatus(path)->readOnly);
  ASSERT_TRUE(SetLocalReadOnly(path, false));
  EXPECT_FALSE(ReadLocalFileStatus(path)->readOnly);
  EXPECT_THAT(Names(), ElementsAre("a.txt"));
  EXPECT_FALSE(WriteFileAtomically(folder + "\\missing\\a.txt", "x"));
  EXPECT_THAT(Names(), ElementsAre("a.txt"));
}

TEST_F(WindowsFiles, LockedTemporaryIsRenamedWhileOpenAndAbandonedOnesGo) {
  std::string path = folder + "\\doc.prt";
  ASSERT_TRUE(WriteFileAtomically(path, "old", 0444));  // a read-only local copy
  std::optional<LockedTemporary> kept = CreateTemporaryBeside(path);
  std::optional<LockedTemporary> dropped = CreateTemporaryBeside(path);
  ASSERT_TRUE(kept && dropped);
  dropped->lock.Reset();  // its writer is gone
  RemoveAbandonedTemporaries(path);
  EXPECT_FALSE(FileExists(dropped->path));
  ASSERT_TRUE(FileExists(kept->path));
  ASSERT_EQ(::write(kept->lock.get(), "new", 3), 3);
  // Renamed over the read-only copy while still open and locked.
  ASSERT_TRUE(ReplaceLocalFile(kept->path, path));
  kept->lock.Reset();
  EXPECT_EQ(ReadTestFile(path), "new");
  EXPECT_THAT(Names(), ElementsAre("doc.prt"));
  ASSERT_TRUE(SetLocalReadOnly(path, true));
  EXPECT_TRUE(RemoveLocalFile(path));
  EXPECT_FALSE(RemoveLocalFile(path));
  EXPECT_TRUE(RemoveFile(path));  // gone is removed
}

TEST_F(WindowsFiles, StatusStampAndListingDescribeTheFile) {
  std::string path = folder + "\\a.bin";
  ASSERT_TRUE(WriteFileAtomically(path, "12345"));
  ASSERT_TRUE(CreateFolders(folder + "\\sub"));
  std::optional<FileStamp> before = StampOf(path);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size, 5);
  std::optional<LocalFileStatus> status = ReadLocalFileStatus(path);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->size, 5);
  EXPECT_FALSE(status->symbolicLink);
  // Written within the last day by the wall clock.
  EXPECT_LT(std::abs(status->modifiedSeconds - WallClockSeconds()), 86400);
  ASSERT_TRUE(WriteFileAtomically(path, "123456"));
  std::optional<FileStamp> after = StampOf(path);
  ASSERT_TRUE(after);
  EXPECT_NE(*before, *after);
  std::vector<FolderEntry> entries;
  EntryStatus opened;
  ASSERT_TRUE(ListFolderEntries(folder, &entries, &opened));
  ASSERT_EQ(entries.size(), 2u);
  for (const FolderEntry& entry : entries) {
    EXPECT_EQ(entry.status.kind, entry.name == "sub" ? EntryKind::kFolder : EntryKind::kFile);
    if (entry.name == "a.bin") {
      EXPECT_EQ(entry.status.size, 6u);
    }
  }
  EXPECT_NE(entries[0].status.inode, entries[1].status.inode);
  EXPECT_EQ(LinkStatus(folder + "\\sub")->kind, EntryKind::kFolder);
  EXPECT_FALSE(LinkStatus(folder + "\\none"));
  EXPECT_FALSE(ListFolderEntries(path, &entries, &opened));
}

TEST_F(WindowsFiles, ReadsInPartsSeeEveryByteInOrder) {
  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
  std::string path = WriteTestFile(folder + "\\big.bin", data);
  std::vector<std::string> parts(4);
  std::mutex mutex;
  ASSERT_EQ(ReadFileInParts(path, 1 << 18, 4,
                            [&](int part, const unsigned char* bytes, std::size_t size) {
                              std::lock_guard<std::mutex> guard(mutex);
                              parts[static_cast<std::size_t>(part)].append(
                                  reinterpret_cast<const char*>(bytes), size);
                            }),
            0);
  EXPECT_EQ(std::accumulate(parts.begin(), parts.end(), std::string()), data);
  EXPECT_FALSE(parts[3].empty());
  EXPECT_NE(ReadFileInParts(folder + "\\none", 1, 1, [](int, const unsigned char*, std::size_t) {}),
            0);
}

TEST_F(WindowsFiles, OwnFilesAreReadAndAppended) {
  std::string path = folder + "\\log.txt";
  ASSERT_TRUE(AppendToOwnFile(path, "one\n"));
  ASSERT_TRUE(AppendToOwnFile(path, "two\n"));
  std::string data, reason;
  EXPECT_EQ(ReadProtectedFile(path, &data, &reason), ProtectedRead::kRead) << reason;
  EXPECT_EQ(data, "one\ntwo\n");
  EXPECT_EQ(ReadProtectedFile(folder, &data, &reason), ProtectedRead::kRefused);
  EXPECT_EQ(ReadProtectedFile(folder + "\\none", &data, &reason), ProtectedRead::kMissing);
}

TEST_F(WindowsFiles, MachineFacts) {
  {
    ScopedEnvironment temp("TEMP", folder);
    EXPECT_EQ(TempFolder(), folder);
  }
  std::string name = ComputerName();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
  EXPECT_EQ(name.find_first_of("abcdefghijklmnopqrstuvwxyz."), std::string::npos);
  ScopedEnvironment text("DOVETAIL_TEST_VALUE", "\xC3\xBC");
  EXPECT_EQ(EnvironmentValue("DOVETAIL_TEST_VALUE"), "\xC3\xBC");
}

TEST_F(WindowsFiles, LockIsExclusiveAndItsWaitBounded) {
  std::string path = folder + "\\cache.lock";
  FakeClock clock;
  FileLock first, second;
  ASSERT_TRUE(first.Lock(path, 0, &clock));
  // Another handle is another holder, as another process would be.
  EXPECT_FALSE(second.Lock(path, 0, &clock));
  EXPECT_FALSE(second.Lock(path, 10'000'000, &clock));
  EXPECT_EQ(clock.NowMicros(), 10'000'000);
  first.Unlock();
  // The abandoned waiter may hold the lock for a moment before it lets go.
  EXPECT_TRUE(second.Lock(path, 10'000'000, Clock::Real()));
}

}  // namespace
}  // namespace dovetail
