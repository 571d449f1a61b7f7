/*
 * Exercises the file functions on real files in a scratch folder, and TempFolder on changed
 * environment variables. WriteFileAtomically also serves as the set-up step of other tests, so a
 * fault in it can fail several at once. Some checks depend on the user: a folder without write
 * permission stops only ordinary users, and only root can give a file to another owner.
 */
#include "platform/files.h"
#include "testing/scratch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace dovetail {
namespace {

class Files : public ::testing::Test {
 protected:
  // Must be declared before folder, which is initialised from it.
  ScratchFolder scratch;
  const std::string folder = scratch.path();
};

TEST_F(Files, AtomicWriteReplacesAndKeepsTheMode) {
  std::string path = folder + "/a.txt";
  ASSERT_TRUE(WriteFileAtomically(path, "first", 0600));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // The literal holds a zero character, so its length is passed: 6 + 1 + 9 = 16. Without it the
  // string would end after "second".
  ASSERT_TRUE(WriteFileAtomically(path, std::string("second\0with zero", 16)));
  std::string data;
  ASSERT_TRUE(ReadWholeFile(path, &data));
  EXPECT_EQ(data, std::string("second\0with zero", 16));
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // 0640 survives although the second write passed the default mode 0644: the existing file's mode
  // is kept.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A single entry shows that neither write left its temporary behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST_F(Files, FailedWriteLeavesTheOldFile) {
  std::string path = folder + "/sub/a.txt";
  EXPECT_FALSE(WriteFileAtomically(path, "x"));  // no such folder
  ASSERT_TRUE(CreateFolders(folder + "/sub"));
  ASSERT_TRUE(WriteFileAtomically(path, "old"));
  // Mode 0500 lets the folder be read and entered but not changed, so creating the temporary fails
  // before the old file is touched.
  ASSERT_EQ(chmod((folder + "/sub").c_str(), 0500), 0);
  if (geteuid() != 0) {  // root writes anyway
    EXPECT_FALSE(WriteFileAtomically(path, "new"));
    std::string data;
    ASSERT_TRUE(ReadWholeFile(path, &data));
    EXPECT_EQ(data, "old");
  }
  // Gives the write permission back, without which an ordinary user could not delete the file
  // inside.
  chmod((folder + "/sub").c_str(), 0700);
}

TEST_F(Files, ProtectedReadRefusesWhatOthersCouldHaveWritten) {
  const std::string path = folder + "/texts";
  ASSERT_TRUE(WriteFileAtomically(path, "content"));
  struct Case {
    unsigned mode;
    ProtectedRead expected;
  };
  // The refused modes let the group write (0664), others write (0646), or both (0622). 0400 shows
  // that the owner needs no write permission.
  for (Case c : {Case{0644, ProtectedRead::kRead}, Case{0400, ProtectedRead::kRead},
                 Case{0664, ProtectedRead::kRefused}, Case{0646, ProtectedRead::kRefused},
                 Case{0622, ProtectedRead::kRefused}}) {
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    std::string data, reason;
    EXPECT_EQ(ReadProtectedFile(path, &data, &reason), c.expected) << std::oct << c.mode;
    // data starts empty for each case, so a refusal must not have put any of the contents into it.
    EXPECT_EQ(data, c.expected == ProtectedRead::kRead ? "content" : "");
  }
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(symlink(path.c_str(), (folder + "/link").c_str()), 0);
  std::string data, reason;
  EXPECT_EQ(ReadProtectedFile(folder + "/link", &data, &reason), ProtectedRead::kRefused);
  // A folder can be opened for reading, so it is the regular-file check that refuses it.
  EXPECT_EQ(ReadProtectedFile(folder, &data, &reason), ProtectedRead::kRefused);
  EXPECT_EQ(ReadProtectedFile(folder + "/none", &data, &reason), ProtectedRead::kMissing);
  if (geteuid() == 0) {  // only root can give a file away
    ASSERT_EQ(chown(path.c_str(), 1, 1), 0);
    EXPECT_EQ(ReadProtectedFile(path, &data, &reason), ProtectedRead::kRefused);
    EXPECT_EQ(reason, "it is owned by another user");
  }
}

TEST_F(Files, StampsTellVersionsApart) {
  std::string path = folder + "/s.txt";
  ASSERT_TRUE(WriteFileAtomically(path, "one"));
  std::optional<FileStamp> first = StampOf(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(StampOf(path), first);
  ASSERT_TRUE(WriteFileAtomically(path, "two"));  // same size, maybe the same second
  EXPECT_NE(StampOf(path), first);                // a new file: another inode
  EXPECT_FALSE(StampOf(folder + "/missing"));
}

TEST_F(Files, FoldersAndNames) {
  EXPECT_TRUE(CreateFolders(folder + "/a/b/c"));
  EXPECT_TRUE(IsDirectory(folder + "/a/b/c"));
  EXPECT_EQ(ParentFolder("/a/b/c.txt"), "/a/b");
  EXPECT_EQ(ParentFolder("/c.txt"), "/");
  EXPECT_EQ(ParentFolder("c.txt"), ".");
  std::string name = ComputerName();
  EXPECT_LE(name.size(), 15u);
  EXPECT_EQ(name.find('.'), std::string::npos);
  // Tests for no lower-case letters instead of all upper-case ones, because digits and hyphens are
  // neither.
  for (char c : name) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c)));
}

TEST(TempFolder, TempThenTmpThenTmpdir) {
  ScopedEnvironment temp("TEMP", "/t1"), tmp("TMP", "/t2"), tmpdir("TMPDIR", "/t3");
  EXPECT_EQ(TempFolder(), "/t1");
  // Each removal uncovers the next variable in the order of preference, down to the fixed /tmp.
  unsetenv("TEMP");
  EXPECT_EQ(TempFolder(), "/t2");
  unsetenv("TMP");
  EXPECT_EQ(TempFolder(), "/t3");
  unsetenv("TMPDIR");
  EXPECT_EQ(TempFolder(), "/tmp");
}

// A copy whose writer still holds it stays; one nobody holds is abandoned,
// and so is a copy made beside such a copy. Other names are never touched.
TEST_F(Files, OnlyAbandonedTemporariesAreRemoved) {
  std::string path = folder + "/part.prt";
  ASSERT_TRUE(WriteFileAtomically(path, "good", 0644));
  // The last four names must survive: .keep and .keep012 have four and seven characters after the
  // full stop instead of six, .dead01.x has too short a second part, and .dead01.de-d02 has the
  // right length but contains a hyphen.
  for (const char* name : {".dead01", ".live01", ".dead01.dead02", ".live01.live02", ".keep",
                           ".keep012", ".dead01.x", ".dead01.de-d02"}) {
    ASSERT_TRUE(WriteFileAtomically(path + name, "half", 0644));
  }
  // A read-only descriptor is enough for flock. The lock belongs to this open, so the clean-up's
  // own open of the same file is refused the lock, although both happen in one process.
  int live = ::open((path + ".live01").c_str(), O_RDONLY | O_CLOEXEC);
  int liveCopy = ::open((path + ".live01.live02").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(LockOwnTemporary(live));
  ASSERT_TRUE(LockOwnTemporary(liveCopy));
  RemoveAbandonedTemporaries(path);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(left, ::testing::UnorderedElementsAre("part.prt", "part.prt.live01",
                                                    "part.prt.live01.live02", "part.prt.keep",
                                                    "part.prt.keep012", "part.prt.dead01.x",
                                                    "part.prt.dead01.de-d02"));
  ::close(live);
  ::close(liveCopy);
  // Closing the descriptors dropped their locks, so the same call now finds both copies abandoned.
  RemoveAbandonedTemporaries(path);
  EXPECT_FALSE(std::filesystem::exists(path + ".live01"));
  EXPECT_FALSE(std::filesystem::exists(path + ".live01.live02"));
}

}  // namespace
}  // namespace dovetail
