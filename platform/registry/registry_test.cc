/*
 * Drives the registry store through its public calls against real files in a scratch folder, and
 * checks both what it reads back and the exact bytes on disk. The fixture hands out a new Registry
 * object for each call, so what one call leaves for the next has to travel through the root files
 * or through state shared between objects. Some tests go round the store, writing, patching or
 * listing files directly, to set up hand-made, damaged or leftover ones. The last test touches no
 * files: it changes environment variables and looks at the paths that result.
 */
#include "platform/registry/registry.h"
#include "testing/scratch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files.h"

namespace dovetail {
namespace {

class RegistryTest : public testing::Test {
 protected:
  // Reads the user root's bytes without the store's parser, so that tests can compare the layout
  // on disk, or show that a refused change left the file alone.
  std::string UserFileText() const {
    std::string text;
    ReadWholeFile(registry().RootFile(HKEY_CURRENT_USER), &text);
    return text;
  }
  Registry registry() const { return Registry::InFolder(folder_); }

  // Must stay declared before folder_, which is initialised from its path; members are initialised
  // in the order of their declaration.
  ScratchFolder scratch_;
  const std::string folder_ = scratch_.path();
};

TEST_F(RegistryTest, ValuesRoundTripByteForByte) {
  // The texts hold what a line-based, quoted format could mistake for syntax: quotes, a trailing
  // backslash, line breaks, a literal backslash followed by n, section brackets and a comment
  // sign. The last one is given its length, 3 + 1 + 6 = 10 bytes, because construction from a
  // plain C string would stop at the NUL after "nul".
  const std::string kTexts[] = {
      "",
      "plain",
      "C:\\work\\",
      "say \"hi\"",
      "two\nlines\r\nand \\n literally",
      "\xC3\xA4\xE2\x82\xAC tab\there",
      "] [HKEY_CURRENT_USER\\x] ;",
      std::string("nul\0inside", 10),
  };
  int i = 0;
  for (const std::string& text : kTexts) {
    std::string name = "v" + std::to_string(i++);
    ASSERT_TRUE(registry().WriteText(HKEY_CURRENT_USER, "Software\\Test", name, text)) << name;
  }
  ASSERT_TRUE(registry().WriteText(HKEY_CURRENT_USER, "Software\\Test", "", "default"));
  // A value name may hold quotes, backslashes and a line break, unlike a key name, where a line
  // break is refused.
  ASSERT_TRUE(registry().WriteText(HKEY_CURRENT_USER, "Software\\Test", "odd \"name\\\n", "x"));
  ASSERT_TRUE(registry().WriteDword(HKEY_CURRENT_USER, "Software\\Test", "count", 0xFFFFFFFFu));

  // Reading starts after the last write, so damage done to an earlier value by a later rewrite of
  // the file would show up here. The counter restarts to give the same names, v0 to v7.
  i = 0;
  for (const std::string& text : kTexts) {
    std::string name = "v" + std::to_string(i++);
    EXPECT_EQ(registry().ReadText(HKEY_CURRENT_USER, "Software\\Test", name), text) << name;
  }
  EXPECT_EQ(registry().ReadText(HKEY_CURRENT_USER, "Software\\Test"), "default");
  EXPECT_EQ(registry().ReadText(HKEY_CURRENT_USER, "Software\\Test", "odd \"name\\\n"), "x");
  EXPECT_EQ(registry().ReadDword(HKEY_CURRENT_USER, "Software\\Test", "count"), 0xFFFFFFFFu);
  EXPECT_EQ(registry().RootFileError(HKEY_CURRENT_USER), "");
}

TEST_F(RegistryTest, FileUsesTheRegLayout) {
  // The value is C:\a "b"; in the file each backslash and each quote gets a backslash in front of
  // it.
  ASSERT_TRUE(registry().WriteText(HKEY_CURRENT_USER, "Software\\Brenlow", "", "C:\\a \"b\""));
  // 42 is 0x2a, which the file holds as eight lower-case hexadecimal digits, 0000002a.
  ASSERT_TRUE(registry().WriteDword(HKEY_CURRENT_USER, "Software\\Brenlow", "count", 42));
  ASSERT_TRUE(registry().CreateKey(HKEY_CURRENT_USER, "Software\\Empty"));
  // A key without values is written only where no subkey's section creates it.
  EXPECT_EQ(UserFileText(),
            "[HKEY_CURRENT_USER\\Software\\Brenlow]\n"
            "@=\"C:\\\\a \\\"b\\\"\"\n"
            "\"count\"=dword:0000002a\n\n"
            "[HKEY_CURRENT_USER\\Software\\Empty]\n\n");
  // Each root has its own file.
  ASSERT_TRUE(registry().WriteText(HKEY_CLASSES_ROOT, "CLSID", "", "x"));
  EXPECT_FALSE(registry().KeyExists(HKEY_CURRENT_USER, "CLSID"));
  EXPECT_FALSE(registry().KeyExists(HKEY_LOCAL_MACHINE, "Software"));
  EXPECT_TRUE(FileExists(folder_ + "/classes.reg"));
}

TEST_F(RegistryTest, ReadsHandWrittenFiles) {
  // The input strays from what the store writes itself: a comment and a header line, mixed line
  // endings, the root name in lower case, doubled and trailing backslashes, blanks around the
  // equals sign and a short upper-case DWORD. The second section names the same key in another
  // case, so its "N" replaces the DWORD "n" by a text.
  ASSERT_TRUE(WriteFileAtomically(registry().RootFile(HKEY_CURRENT_USER),
                                  "; comment\r\n"
                                  "Windows Registry Editor Version 5.00\r\n"
                                  "\r\n"
                                  "[hkey_current_user\\A\\\\B\\]\r\n"
                                  "@ = \"x\"  \r\n"
                                  "\"n\"=DWORD:FF\r\n"
                                  "[HKEY_CURRENT_USER\\a\\b]\n"
                                  "\"N\"=\"later wins\"\n"));
  EXPECT_EQ(registry().ReadText(HKEY_CURRENT_USER, "A\\B"), "x");
  EXPECT_EQ(registry().ReadText(HKEY_CURRENT_USER, "A\\B", "n"), "later wins");
  // The merged key keeps the spelling of the section that created it, "B", not the later "b".
  EXPECT_EQ(registry().SubkeyNames(HKEY_CURRENT_USER, "a"), std::vector<std::string>{"B"});
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirCase) {
  ASSERT_TRUE(registry().WriteText(HKEY_CURRENT_USER, "Software\\Brenlow\\Prefs", "Cache", "1"));
  ASSERT_TRUE(registry().WriteText(HKEY_CURRENT_USER, "SOFTWARE\\brenlow\\PREFS\\", "CACHE", "2"));
  // The leading and the doubled backslash produce empty names, which are dropped, so this lands
  // beside Prefs under the existing Brenlow key.
  ASSERT_TRUE(registry().WriteText(HKEY_CURRENT_USER, "\\software\\\\BRENLOW\\Other", "", "3"));

  EXPECT_EQ(registry().ReadText(HKEY_CURRENT_USER, "software\\BRENLOW\\prefs", "cache"), "2");
  EXPECT_TRUE(registry().KeyExists(HKEY_CURRENT_USER, "SOFTWARE\\BRENLOW\\OTHER\\"));
  EXPECT_EQ(registry().SubkeyNames(HKEY_CURRENT_USER, "software"),
            std::vector<std::string>{"Brenlow"});
  // Subkeys are expected in the order of their creation, Prefs before Other, not sorted by name.
  EXPECT_EQ(registry().SubkeyNames(HKEY_CURRENT_USER, "Software\\Brenlow"),
            (std::vector<std::string>{"Prefs", "Other"}));
  // The second write changed the value to "2" but left the first spelling of the key and value
  // names in the file.
  EXPECT_NE(UserFileText().find("[HKEY_CURRENT_USER\\Software\\Brenlow\\Prefs]\n\"Cache\"=\"2\""),
            std::string::npos);
}

TEST_F(RegistryTest, ValueTypesAreKeptApart) {
  ASSERT_TRUE(registry().WriteText(HKEY_CURRENT_USER, "K", "text", "42"));
  ASSERT_TRUE(registry().WriteDword(HKEY_CURRENT_USER, "K", "number", 42));
  // A text that looks like a number is not converted: reading "42" as a DWORD gives nothing, and
  // the reverse holds for the number.
  EXPECT_EQ(registry().ReadDword(HKEY_CURRENT_USER, "K", "text"), std::nullopt);
  EXPECT_EQ(registry().ReadText(HKEY_CURRENT_USER, "K", "number"), std::nullopt);
  // Writing under an existing name replaces the type along with the value; a name never holds a
  // text and a DWORD side by side.
  ASSERT_TRUE(registry().WriteDword(HKEY_CURRENT_USER, "K", "text", 7));
  EXPECT_EQ(registry().ReadDword(HKEY_CURRENT_USER, "K", "text"), 7u);
  EXPECT_EQ(registry().ReadText(HKEY_CURRENT_USER, "Missing", "text"), std::nullopt);
}

TEST_F(RegistryTest, DeletesValuesAndWholeTrees) {
  ASSERT_TRUE(registry().WriteText(HKEY_CURRENT_USER, "A\\B\\C", "", "deep"));
  ASSERT_TRUE(registry().WriteText(HKEY_CURRENT_USER, "A\\B", "v", "mid"));
  ASSERT_TRUE(registry().WriteText(HKEY_CURRENT_USER, "A\\X", "", "sibling"));
  ASSERT_TRUE(registry().WriteText(HKEY_CURRENT_USER, "A", "keep", "top"));

  EXPECT_TRUE(registry().DeleteValue(HKEY_CURRENT_USER, "a\\b", "V"));
  // The second removal finds nothing and reports false, which is how a caller tells a removal from
  // a missing value.
  EXPECT_FALSE(registry().DeleteValue(HKEY_CURRENT_USER, "a\\b", "V"));
  // Losing its last value does not remove a key.
  EXPECT_TRUE(registry().KeyExists(HKEY_CURRENT_USER, "A\\B"));

  EXPECT_TRUE(registry().DeleteKeyTree(HKEY_CURRENT_USER, "a\\B\\"));
  EXPECT_FALSE(registry().DeleteKeyTree(HKEY_CURRENT_USER, "A\\B"));
  EXPECT_FALSE(registry().KeyExists(HKEY_CURRENT_USER, "A\\B\\C"));
  EXPECT_EQ(registry().SubkeyNames(HKEY_CURRENT_USER, "A"), std::vector<std::string>{"X"});
  EXPECT_EQ(registry().ReadText(HKEY_CURRENT_USER, "A", "keep"), "top");
  // A lone backslash contains just empty names and so names no key; the root itself cannot be
  // removed this way, and the values under A survive.
  EXPECT_FALSE(registry().DeleteKeyTree(HKEY_CURRENT_USER, "\\"));
  EXPECT_EQ(UserFileText().find("deep"), std::string::npos);
}

TEST_F(RegistryTest, ClassesRootReadsUserClassesOverMachineClasses) {
  ASSERT_TRUE(registry().WriteText(HKEY_LOCAL_MACHINE, "Software\\Classes\\A.B\\CLSID", "", "m"));
  ASSERT_TRUE(registry().WriteText(HKEY_LOCAL_MACHINE, "Software\\Classes\\C.D", "", "machine"));
  // The user's entry differs from the machine's in case, yet still has to hide it.
  ASSERT_TRUE(registry().WriteText(HKEY_CLASSES_ROOT, "a.b\\clsid", "", "u"));

  EXPECT_EQ(registry().ReadText(HKEY_CLASSES_ROOT, "A.B\\CLSID"), "u");
  EXPECT_EQ(registry().ReadText(HKEY_CLASSES_ROOT, "C.D"), "machine");
  EXPECT_TRUE(registry().KeyExists(HKEY_CLASSES_ROOT, "C.D"));
  // The fallback for C.D comes from the machine root; nothing is copied into the user root.
  EXPECT_FALSE(registry().KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\C.D"));
  ASSERT_TRUE(registry().DeleteKeyTree(HKEY_CLASSES_ROOT, "A.B"));
  // Removing the user's tree uncovers the machine's entry of the same name, so a key can still
  // exist after its removal succeeded.
  EXPECT_EQ(registry().ReadText(HKEY_CLASSES_ROOT, "A.B\\CLSID"), "m");
  EXPECT_FALSE(registry().DeleteKeyTree(HKEY_CLASSES_ROOT, "C.D"));  // not the user's to remove
}

// Repeats a whole string, where the std::string constructor repeats a single character; zero times
// gives "".
std::string Repeated(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

TEST_F(RegistryTest, KeyPathsBeyondTheLimitsAreRefused) {
  // Each key lies just past a limit, far past one, or holds a line break. Name length is counted
  // in characters, not bytes: 256 two-byte characters are refused here, while 255 of them, 510
  // bytes, are accepted further down.
  const struct {
    std::string key;
    const char* problem;
  } kCases[] = {
      {"A\\two\nlines", "line break"},
      {"A\\cr\r", "line break"},
      {"A\\" + std::string(256, 'n'), "longer than 255 characters"},
      {"A\\" + Repeated("\xC3\xA4", 256), "longer than 255 characters"},
      {Repeated("d\\", 513), "deeper than 512 levels"},
      {Repeated("d\\", 100'000), "deeper than 512 levels"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.problem);
    RegistryStatus created = registry().CreateKey(HKEY_CURRENT_USER, c.key);
    EXPECT_EQ(created.failure, RegistryStatus::kInvalidKey);
    EXPECT_NE(created.message.find(c.problem), std::string::npos) << created.message;
    EXPECT_EQ(registry().WriteText(HKEY_CURRENT_USER, c.key, "", "x").failure,
              RegistryStatus::kInvalidKey);
    // The first entry could be stored on its own; the missing file checked next shows that it was
    // not written ahead of the refused one.
    EXPECT_EQ(registry().WriteTexts(HKEY_CURRENT_USER, {{"B", "", "x"}, {c.key, "", "y"}}).failure,
              RegistryStatus::kInvalidKey);
    EXPECT_FALSE(FileExists(registry().RootFile(HKEY_CURRENT_USER)));
  }
  // At the limits: 512 levels, names of 255 characters (two bytes each here).
  std::string deepest = Repeated(Repeated("\xC3\xA4", 255) + "\\", 512);
  // The path takes 512 * (510 + 1) = 261,632 bytes. A section for every level would add up to
  // about 67 million, so the size check below, with 100 bytes to spare for the rest, catches any
  // such layout.
  ASSERT_TRUE(registry().WriteText(HKEY_CURRENT_USER, deepest, "", "deep"));
  EXPECT_EQ(registry().ReadText(HKEY_CURRENT_USER, deepest), "deep");
  // One section for the deep key, not one per level.
  EXPECT_LT(UserFileText().size(), deepest.size() + 100);

  // A hand-made file with a deeper key is unusable, and reading it does not crash.
  ASSERT_TRUE(WriteFileAtomically(registry().RootFile(HKEY_CLASSES_ROOT),
                                  "[HKEY_CLASSES_ROOT\\" + Repeated("d\\", 100'000) + "]\n"));
  // The message has to give both the line and the reason, so that the user can find the offending
  // key in the file.
  EXPECT_NE(registry().RootFileError(HKEY_CLASSES_ROOT).find("line 1: key path deeper"),
            std::string::npos);
}

TEST_F(RegistryTest, ABatchIsWrittenWhole) {
  ASSERT_TRUE(registry().WriteTexts(HKEY_CURRENT_USER, {{"A\\B", "", "1"}, {"C", "n", "2"}}));
  EXPECT_EQ(registry().ReadText(HKEY_CURRENT_USER, "a\\b"), "1");
  EXPECT_EQ(registry().ReadText(HKEY_CURRENT_USER, "c", "N"), "2");
}

TEST_F(RegistryTest, ABatchOfChangesIsAppliedInOrderOrNotAtAll) {
  using Change = RegistryChange;
  ASSERT_TRUE(registry().WriteTexts(HKEY_CURRENT_USER, {{"Old\\Sub", "", "gone"}, {"Kept", "", "k"}}));
  // Order matters: the removal of "old" comes first, so Old\Sub goes while Old\New, set
  // afterwards, stays. The last two removals name a missing key and a name too long to be stored;
  // neither can exist, so both count as no change instead of failing the batch.
  ASSERT_TRUE(registry().Apply(HKEY_CURRENT_USER,
                               {{Change::kDeleteKeyTree, "old", {}, {}},
                                {Change::kSetText, "Old\\New", "n", "1"},
                                {Change::kCreateKey, "Empty\\Key", {}, {}},
                                {Change::kDeleteKeyTree, "Missing\\Key", {}, {}},
                                {Change::kDeleteKeyTree, std::string(300, 'x'), {}, {}}}));
  EXPECT_FALSE(registry().KeyExists(HKEY_CURRENT_USER, "Old\\Sub"));
  EXPECT_EQ(registry().ReadText(HKEY_CURRENT_USER, "Old\\New", "n"), "1");
  EXPECT_TRUE(registry().KeyExists(HKEY_CURRENT_USER, "Empty\\Key"));
  EXPECT_EQ(registry().ReadText(HKEY_CURRENT_USER, "Kept"), "k");

  // A key that cannot be stored fails the whole batch, the removal before it included.
  const std::string before = UserFileText();
  // Both kinds that would create the key are tried, since each has to refuse the 256-character
  // name.
  for (Change::Kind kind : {Change::kSetText, Change::kCreateKey}) {
    EXPECT_EQ(registry()
                  .Apply(HKEY_CURRENT_USER, {{Change::kDeleteKeyTree, "Kept", {}, {}},
                                             {kind, "A\\" + std::string(256, 'n'), "", "x"}})
                  .failure,
              RegistryStatus::kInvalidKey);
    EXPECT_EQ(UserFileText(), before);
  }
}

// Reads come from the parsed tree until the file's stamp changes.
TEST_F(RegistryTest, ReadsParseTheFileOnlyWhenItsStampChanged) {
  ASSERT_TRUE(registry().WriteText(HKEY_CURRENT_USER, "A", "", "first"));
  // This read makes sure the tree is already parsed before the file is altered behind the store's
  // back.
  EXPECT_EQ(registry().ReadText(HKEY_CURRENT_USER, "A"), "first");
  const std::string file = registry().RootFile(HKEY_CURRENT_USER);
  std::string text = UserFileText();
  // "frist" is as long as "first", so the file size stays the same and cannot give the edit away.
  text.replace(text.find("first"), 5, "frist");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Overwrites the file in place, without truncating or replacing it, so that it also remains the
  // same inode.
  int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  // Puts back the access and modification times, in that order. The inode's change time moves on
  // regardless, so the stamp must not depend on it.
  timespec same[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), same, 0), 0);
  EXPECT_EQ(registry().ReadText(HKEY_CURRENT_USER, "A"), "first");  // same stamp: not parsed

  timespec later[2] = {st.st_atim, st.st_mtim};
  // Moves the modification time by one nanosecond. The remainder keeps the field in range, turning
  // 999,999,999 into 0; the time then goes backwards, which is enough because the stamp has to
  // differ, not be newer.
  later[1].tv_nsec = (later[1].tv_nsec + 1) % 1'000'000'000;
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
  EXPECT_EQ(registry().ReadText(HKEY_CURRENT_USER, "A"), "frist");
}

// A crashed writer's temporary files go when the next writer holds the lock.
TEST_F(RegistryTest, StaleTemporaryFilesAreRemovedByTheNextWriter) {
  const std::string file = registry().RootFile(HKEY_CURRENT_USER);
  // Both suffixes are a dot and six letters or digits. The "user.reg.keep" file made below does
  // not fit that shape and must survive the cleanup.
  for (const char* name : {".aB3xY9", ".000000"}) {
    ASSERT_TRUE(WriteFileAtomically(file + name, "half"));
  }
  ASSERT_TRUE(WriteFileAtomically(folder_ + "/user.reg.keep", "other"));
  ASSERT_TRUE(registry().WriteText(HKEY_CURRENT_USER, "A", "", "x"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, so the names are sorted before the comparison. The
  // lock file is expected to stay after the write.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"user.reg", "user.reg.keep", "user.reg.lock"}));
}

// Each write reads, changes and replaces the whole file, so without the lock one process could
// overwrite another's value with an older tree. With 8 processes making 25 writes each, all 200
// values must be there at the end.
TEST_F(RegistryTest, ProcessesWritingAtOnceLoseNothing) {
  constexpr int kProcesses = 8;
  constexpr int kWritesEach = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int w = 0; w < kWritesEach; ++w) {
        // The write stands before "&& ok" so that it still runs after an earlier one failed; the
        // other order would skip it. The child then leaves through _exit, which runs no
        // destructors or exit handlers, so the fixture's scratch folder and the test framework's
        // state are left to the parent.
        ok = registry().WriteDword(HKEY_CURRENT_USER, "Shared\\P" + std::to_string(p),
                                   "w" + std::to_string(w), static_cast<std::uint32_t>(w)) &&
             ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  // All children must have ended before the values are read. The exit code means something only
  // when the child exited normally, hence the check of WIFEXITED first.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < kProcesses; ++p) {
    for (int w = 0; w < kWritesEach; ++w) {
      EXPECT_EQ(registry().ReadDword(HKEY_CURRENT_USER, "Shared\\P" + std::to_string(p),
                                     "w" + std::to_string(w)),
                static_cast<std::uint32_t>(w))
          << p << "/" << w;
    }
  }
}

TEST_F(RegistryTest, UnusableFileReadsEmptyAndIsNeverReplaced) {
  // Every text breaks one rule, and the reason is the part of the message that must name it. In
  // the first case two good lines precede the bad one, yet key A must not be visible: a file is
  // taken whole or not at all.
  const struct {
    const char* text;
    const char* reason;
  } kCases[] = {
      {"[HKEY_CURRENT_USER\\A]\n@=\"ok\"\nnot a line\n", "line 3"},
      {"[HKEY_CURRENT_USER\\A]\nREGEDIT4\n", "line 2"},
      {"[HKEY_LOCAL_MACHINE\\A]\n", "outside HKEY_CURRENT_USER"},
      {"[HKEY_CURRENT_USER\\A\n", "closing"},
      {"@=\"orphan\"\n", "before the first key"},
      {"[HKEY_CURRENT_USER\\A]\n\"v\"=\"open\n", "unterminated"},
      {"[HKEY_CURRENT_USER\\A]\n\"v\"=\"bad \\q\"\n", "escape"},
      {"[HKEY_CURRENT_USER\\A]\n\"v\"=hex:00,01\n", "neither"},
      {"[HKEY_CURRENT_USER\\A]\n\"v\"=dword:123456789\n", "neither"},
      {"[HKEY_CURRENT_USER\\A]\n\"v\"=\"x\" tail\n", "after the closing quote"},
  };
  const std::string file = registry().RootFile(HKEY_CURRENT_USER);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // All cases use the same path, so every round also relies on the store noticing that the file
    // was replaced.
    ASSERT_TRUE(WriteFileAtomically(file, c.text));
    EXPECT_NE(registry().RootFileError(HKEY_CURRENT_USER).find(c.reason), std::string::npos)
        << registry().RootFileError(HKEY_CURRENT_USER);
    EXPECT_FALSE(registry().KeyExists(HKEY_CURRENT_USER, "A"));
    EXPECT_FALSE(registry().WriteText(HKEY_CURRENT_USER, "A", "", "new"));
    EXPECT_FALSE(registry().CreateKey(HKEY_CURRENT_USER, "B"));
    EXPECT_FALSE(registry().DeleteKeyTree(HKEY_CURRENT_USER, "A"));
    // After three refused changes the file must still hold the same bytes, so that its owner can
    // repair it by hand.
    EXPECT_EQ(UserFileText(), c.text);
  }
  // Other roots are unaffected.
  EXPECT_TRUE(registry().WriteText(HKEY_LOCAL_MACHINE, "A", "", "fine"));
}

TEST_F(RegistryTest, UnusableFileIsReportedOnce) {
  const std::string file = registry().RootFile(HKEY_CLASSES_ROOT);
  ASSERT_TRUE(WriteFileAtomically(file, "garbage\n"));
  testing::internal::CaptureStderr();
  // The read and the write go through two separate Registry objects, so the report has to be
  // remembered outside the object to appear once.
  registry().ReadText(HKEY_CLASSES_ROOT, "A");
  registry().WriteText(HKEY_CLASSES_ROOT, "A", "", "x");
  std::string output = testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find(file + ": line 1:"), std::string::npos) << output;
  // The first and last occurrence being the same means the file is named once; the check before it
  // rules out that both are simply not found.
  EXPECT_EQ(output.find(file), output.rfind(file)) << output;
}

TEST_F(RegistryTest, UnreadableFileCountsAsUnusable) {
  // A missing file would count as an empty root without an error, so a folder is put in its place
  // to make reading fail.
  ASSERT_TRUE(CreateFolders(registry().RootFile(HKEY_LOCAL_MACHINE)));  // a folder, not a file
  EXPECT_NE(registry().RootFileError(HKEY_LOCAL_MACHINE), "");
  EXPECT_FALSE(registry().WriteText(HKEY_LOCAL_MACHINE, "A", "", "x"));
  EXPECT_TRUE(IsDirectory(registry().RootFile(HKEY_LOCAL_MACHINE)));
}

// Needs no fixture, since only paths are worked out and none of the folders has to exist.
TEST(RegistryDefault, RootsFollowTheEnvironment) {
  const char* kVariables[] = {"DOVETAIL_REGISTRY_DIR", "XDG_CONFIG_HOME", "HOME"};
  std::string saved[3];
  // The environment belongs to the whole process, so the values are saved here and put back at the
  // end for the tests that run later.
  for (int i = 0; i < 3; ++i) saved[i] = EnvironmentValue(kVariables[i]);

  ::setenv("HOME", "/home/u", 1);
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  ::setenv("DOVETAIL_REGISTRY_DIR", "/isolated", 1);
  EXPECT_EQ(Registry::Default().RootFile(HKEY_CURRENT_USER), "/isolated/user.reg");
  EXPECT_EQ(Registry::Default().RootFile(HKEY_LOCAL_MACHINE), "/isolated/machine.reg");
  EXPECT_EQ(Registry::Default().RootFile(HKEY_CLASSES_ROOT), "/isolated/classes.reg");
  ::unsetenv("DOVETAIL_REGISTRY_DIR");
  EXPECT_EQ(Registry::Default().RootFile(HKEY_CURRENT_USER), "/cfg/dovetail/user.reg");
  EXPECT_EQ(Registry::Default().RootFile(HKEY_CLASSES_ROOT), "/cfg/dovetail/classes.reg");
  // The machine root ignores XDG_CONFIG_HOME and moves only with DOVETAIL_REGISTRY_DIR.
  EXPECT_EQ(Registry::Default().RootFile(HKEY_LOCAL_MACHINE), "/etc/dovetail/machine.reg");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(Registry::Default().RootFile(HKEY_CURRENT_USER), "/home/u/.config/dovetail/user.reg");

  for (int i = 0; i < 3; ++i) {
    // An empty saved value is restored by removing the variable instead of setting it to "".
    if (saved[i].empty()) {
      ::unsetenv(kVariables[i]);
    } else {
      ::setenv(kVariables[i], saved[i].c_str(), 1);
    }
  }
}

}  // namespace
}  // namespace dovetail
