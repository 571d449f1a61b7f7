/*
 * Exercises DocumentProperties on files in a temporary folder. Queued values take effect at Close,
 * so the storing tests open, queue, close and then read the file again, both through the class and
 * through separate helpers that list its properties and streams. Other tests make a store fail,
 * hold the lock in a child process or patch bytes of a good document, and check what Open and
 * Close report and that the file keeps its bytes. The last test has soffice convert rewritten
 * documents, where it is installed.
 */
#include "docprops/document_properties.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "docprops/property_conversion.h"
#include "docprops/testing/gsf_reader.h"

extern char** environ;

namespace dovetail {
namespace {

using testing::CompoundFileContents;
using testing::LibraryProperties;
using testing::CopyCompoundFile;
using testing::ReadFile;
using testing::WriteCompoundFile;
using testing::TestData;
using testing::WriteFile;

// Each test gets a folder of its own, so it can count, damage or replace files there without
// touching the shared test data.
class DocumentPropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = testing::NewTempFolder(); }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A copy of a test document in the test's folder.
  std::string Copy(const std::string& name) {
    std::string path = folder_ + "/" + name;
    std::filesystem::copy_file(TestData(name), path);
    return path;
  }

  // Takes over `variant` and queues its converted form. The temporaries may end with this call
  // because Queue stores a copy of its own.
  static HRESULT QueueValue(DocumentProperties* doc, const std::string& name, VARIANT variant) {
    PropertySpec key;
    key.SetName(name);
    UniqueVariant owned(variant);
    UniquePropVariant value;
    ToPropVariant(value.get(), owned.operator->());
    return doc->Queue(key, *value);
  }
  static HRESULT QueueText(DocumentProperties* doc, const std::string& name,
                           const std::string& text) {
    return QueueValue(doc, name, MakeBstrVariant(text));
  }

  std::string folder_;
};

TEST_F(DocumentPropertiesTest, ReadsNamedPropertiesOfDocumentMadeElsewhere) {
  DocumentProperties doc;
  ASSERT_EQ(doc.Open(TestData("custom.doc"), false), S_OK);
  EXPECT_EQ(doc.ReadText("Rev"), "B.2");
  EXPECT_EQ(doc.ReadText("rev"), "B.2");  // names compare without regard to case
  EXPECT_EQ(doc.ReadText("Client check-out time"), "1600000000");
  EXPECT_EQ(doc.ReadText("Approved"), "Yes");
  EXPECT_EQ(doc.ReadText("Weight"), "12.75");
  // The expected date text holds for UTC and the C locale, so both are fixed first; tzset makes
  // the C library take up the changed TZ.
  setenv("TZ", "UTC0", 1);
  setenv("LC_ALL", "C", 1);
  tzset();
  EXPECT_EQ(doc.ReadText("Drawn"), "2021-03-04 15:42");  // stored as 15:42:16 UTC
  unsetenv("TZ");
  unsetenv("LC_ALL");
  tzset();
  EXPECT_EQ(doc.ReadText("Missing"), "");
  EXPECT_EQ(doc.Close(), S_OK);
}

TEST_F(DocumentPropertiesTest, DocumentsWithoutPropertiesReadEmpty) {
  std::string text = folder_ + "/notes.txt";
  WriteFile(text, "just text, not a compound file\n");
  // This document has a summary stream but no document summary stream, so ReadText already stops
  // at ReadStream and never gets to look for the user-defined set.
  std::string noUserSet = folder_ + "/no-user-set.doc";
  auto streams = CompoundFileContents(TestData("plain.doc"));
  ASSERT_TRUE(testing::WriteCompoundFile(
      noUserSet, {{"WordDocument", streams["WordDocument"]},
                  {kSummaryInformationStream, streams[kSummaryInformationStream]}}));

  DocumentProperties doc;
  EXPECT_EQ(doc.Open(text, false), E_NOINTERFACE);
  // The failed Open released the storage, and ReadText answers with empty text when there is none.
  EXPECT_EQ(doc.ReadText("Rev"), "");
  EXPECT_EQ(doc.Open(folder_ + "/missing.doc", true), STG_E_FILENOTFOUND);
  // Opening for writing does not pass O_CREAT, so a mistyped path leaves no empty file behind.
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/missing.doc"));
  for (const char* path : {"plain.doc", "no-user-set.doc"}) {
    std::string full = std::string(path) == "plain.doc" ? TestData(path) : noUserSet;
    ASSERT_EQ(doc.Open(full, false), S_OK) << path;
    EXPECT_EQ(doc.ReadText("Rev"), "") << path;
    doc.Close();
  }
}

TEST_F(DocumentPropertiesTest, CloseStoresQueuedPropertiesAndKeepsEverythingElse) {
  std::string path = Copy("custom.doc");
  auto streamsBefore = CompoundFileContents(path);
  auto propsBefore = LibraryProperties(path);
  // Rev has to exist beforehand, so that storing it tests replacement and not insertion.
  ASSERT_EQ(propsBefore.count("Rev"), 1u);

  DocumentProperties doc;
  ASSERT_EQ(doc.Open(path, true), S_OK);
  ASSERT_EQ(QueueText(&doc, "Rev", "C.7"), S_OK);
  ASSERT_EQ(QueueText(&doc, "Client check-out time", "1700000000"), S_OK);
  ASSERT_EQ(QueueText(&doc, "Supplier", "Ünal & Co"), S_OK);  // a new name
  ASSERT_EQ(QueueValue(&doc, "Sheets", MakeI4Variant(42)), S_OK);
  VARIANT weight;
  VariantInit(&weight);
  weight.vt = VT_R8;
  // 0.1 has no exact binary form. The check for "0.1" below shows that the text comes out short,
  // without the digits of the rounding error.
  weight.dblVal = 0.1;
  ASSERT_EQ(QueueValue(&doc, "Weight", weight), S_OK);
  ASSERT_EQ(doc.Close(), S_OK);

  DocumentProperties reread;
  ASSERT_EQ(reread.Open(path, false), S_OK);
  EXPECT_EQ(reread.ReadText("Rev"), "C.7");
  EXPECT_EQ(reread.ReadText("Client check-out time"), "1700000000");
  EXPECT_EQ(reread.ReadText("Supplier"), "Ünal & Co");
  EXPECT_EQ(reread.ReadText("Sheets"), "42");
  EXPECT_EQ(reread.ReadText("Weight"), "0.1");
  reread.Close();

  auto propsAfter = LibraryProperties(path);
  EXPECT_EQ(propsAfter["Rev"], "C.7");
  EXPECT_EQ(propsAfter["Client check-out time"], "1700000000");
  EXPECT_EQ(propsAfter["Supplier"], "Ünal & Co");
  for (const auto& [name, value] : propsBefore) {
    // These three were given new values, which are checked above; the other old properties must
    // come through unchanged.
    if (name == "Rev" || name == "Client check-out time" || name == "Weight") continue;
    EXPECT_EQ(propsAfter[name], value) << name;
  }
  auto streamsAfter = CompoundFileContents(path);
  ASSERT_EQ(streamsAfter.size(), streamsBefore.size());
  for (const auto& [name, data] : streamsBefore) {
    // This is the stream the store rewrites, so it is expected to differ as a whole; its unchanged
    // beginning is compared below.
    if (name == kDocumentSummaryInformationStream) continue;
    EXPECT_EQ(streamsAfter[name], data) << name;
  }
  // The standard section before the user-defined one is copied byte for byte.
  const std::string& before = streamsBefore[kDocumentSummaryInformationStream];
  const std::string& after = streamsAfter[kDocumentSummaryInformationStream];
  // The stream header takes 28 bytes and each of its two set entries 20, so the first set starts
  // at 28 + 40 = 68 = 0x44. Its 0x18 bytes end at 0x5C, where the user-defined set begins.
  EXPECT_EQ(after.substr(0, 0x44), before.substr(0, 0x44));
  EXPECT_EQ(after.substr(0x44, 0x18), before.substr(0x44, 0x18));
}

// The rewrite copies streams in large pieces; the file must come out byte for
// byte as the library's own piece-by-piece copy writes it.
TEST_F(DocumentPropertiesTest, RewriteMatchesTheLibrarysOwnCopyByteForByte) {
  std::string path = folder_ + "/large.doc";
  // The 17 extra bytes leave a remainder after whole sectors and whole mebibytes, so the copy also
  // has to handle a short last piece.
  std::string big(3 * (1 << 20) + 17, '\0');
  // The pattern repeats after 251 bytes, and 512 % 251 = 10, so neighbouring sectors differ and a
  // swapped or repeated one shows up.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  // Streams shorter than 4096 bytes are kept in the mini stream of a compound file. Small falls
  // under that limit, Edge is the shortest that gets ordinary sectors, and Empty needs no sectors.
  ASSERT_TRUE(WriteCompoundFile(path, {{"Contents", big},
                                       {"Small", std::string(100, 's')},
                                       {"Edge", std::string(4096, 'e')},
                                       {"Empty", ""},
                                       {"Storage/Inner", std::string(5000, 'i')}}));
  // Close replaces the file at `path`, so the input for the reference copy has to be set aside
  // first.
  std::string original = folder_ + "/original.doc";
  std::filesystem::copy_file(path, original);

  DocumentProperties doc;
  ASSERT_EQ(doc.Open(path, true), S_OK);
  ASSERT_EQ(QueueText(&doc, "Rev", "C.7"), S_OK);
  ASSERT_EQ(doc.Close(), S_OK);

  std::map<std::string, std::string> written = CompoundFileContents(path);
  // Without this check the operator[] below would insert an empty stream for a missing one, and
  // the comparison would be against the wrong reference.
  ASSERT_EQ(written.count(kDocumentSummaryInformationStream), 1u);
  std::string reference = folder_ + "/reference.doc";
  // The reference takes over the property stream just written, so the comparison is about how the
  // container is laid out and not about how properties are encoded.
  ASSERT_TRUE(CopyCompoundFile(original, reference,
                               {{kDocumentSummaryInformationStream,
                                 written[kDocumentSummaryInformationStream]}}));
  // Comparing inside EXPECT_TRUE keeps a failure from printing several megabytes of binary data.
  EXPECT_TRUE(ReadFile(path) == ReadFile(reference));
}

// A writer killed half-way leaves its copy beside the document; the next
// writer, holding the document's lock, removes it.
TEST_F(DocumentPropertiesTest, StoreRemovesCopiesLeftByAKilledWriter) {
  std::string path = Copy("custom.doc");
  // The six-character suffix has the shape mkostemp gives a temporary copy, and no process holds a
  // lock on this file. The longer suffix below does not fit that shape, so that file must stay.
  WriteFile(path + ".Ab3dE9", "half a document");
  WriteFile(path + ".keepme-too-long", "not ours");
  DocumentProperties doc;
  ASSERT_EQ(doc.Open(path, true), S_OK);
  ASSERT_EQ(QueueText(&doc, "Rev", "C.8"), S_OK);
  ASSERT_EQ(doc.Close(), S_OK);
  EXPECT_FALSE(std::filesystem::exists(path + ".Ab3dE9"));
  EXPECT_TRUE(std::filesystem::exists(path + ".keepme-too-long"));
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2u);  // the document and the file that is not ours
}

TEST_F(DocumentPropertiesTest, CloseCreatesMissingSets) {
  std::string path = folder_ + "/bare.doc";
  ASSERT_TRUE(testing::WriteCompoundFile(path, {{"WordDocument", std::string(5000, 'w')},
                                                {"ObjectPool/Contents", "embedded"},
                                                {"ObjectPool/Big", std::string(70000, 'b')}}));
  auto before = CompoundFileContents(path);
  ASSERT_EQ(before.size(), 5u);
  // For a storage the map holds a description instead of stream data, so the loop after the store
  // also notices a change to what is recorded about the storage itself.
  ASSERT_EQ(before["ObjectPool"], "storage 11223344010203040506070809" "0a0b0c 2020-05-06 07:08:09");
  DocumentProperties doc;
  ASSERT_EQ(doc.Open(path, true), S_OK);
  PropertySpec title;
  ASSERT_TRUE(title.SetName("title"));
  UniqueVariant text(MakeBstrVariant("Gear housing"));
  UniquePropVariant value;
  ToPropVariant(value.get(), text.operator->());
  ASSERT_EQ(doc.Queue(title, *value), S_OK);
  // Company belongs to a standard set and Rev to the user-defined one, but both are stored in the
  // document summary stream. With the title in the summary stream, three queued values create two
  // streams.
  ASSERT_EQ(QueueText(&doc, "Company", "Acme Gears"), S_OK);
  ASSERT_EQ(QueueText(&doc, "Rev", "A"), S_OK);
  ASSERT_EQ(doc.Close(), S_OK);

  auto props = LibraryProperties(path);
  EXPECT_EQ(props["dc:title"], "Gear housing");
  EXPECT_EQ(props["dc:publisher"], "Acme Gears");
  EXPECT_EQ(props["Rev"], "A");
  auto after = CompoundFileContents(path);
  for (const auto& [name, data] : before) EXPECT_EQ(after[name], data) << name;
  EXPECT_EQ(after.size(), before.size() + 2);  // the two property-set streams
}

TEST_F(DocumentPropertiesTest, FailedCloseLeavesTheDocumentAsItWas) {
  std::string path = Copy("custom.doc");
  std::string original = ReadFile(path);
  DocumentProperties doc;
  ASSERT_EQ(doc.Open(path, true), S_OK);
  ASSERT_EQ(QueueText(&doc, "Rev", "Z"), S_OK);
  PropertySpec key;
  key.SetName("Indirect");
  UniquePropVariant stream;
  stream.get()->vt = VT_STREAM;  // has no stored form
  // Queue accepts the value because it merely copies it; the refusal comes at Close. Rev was
  // queued before it and is valid, so this also shows that a store is not carried out in part.
  ASSERT_EQ(doc.Queue(key, *stream), S_OK);
  EXPECT_TRUE(FAILED(doc.Close()));
  EXPECT_EQ(ReadFile(path), original);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file left behind
}

TEST_F(DocumentPropertiesTest, SetStoredAsStorageIsNotReplacedSilently) {
  // A property set kept in a storage of the set's name instead of a stream.
  std::string path = folder_ + "/nonsimple.doc";
  // The set's name serves as a folder in this path, which makes it a storage with a CONTENTS
  // stream inside.
  ASSERT_TRUE(testing::WriteCompoundFile(
      path, {{"WordDocument", "w"}, {std::string(kSummaryInformationStream) + "/CONTENTS", "x"}}));
  std::string original = ReadFile(path);
  DocumentProperties doc;
  ASSERT_EQ(doc.Open(path, true), S_OK);
  EXPECT_EQ(doc.ReadText("Rev"), "");
  ASSERT_EQ(QueueText(&doc, "Title", "Gear"), S_OK);
  // ReadStream must report an error for a storage of this name. With S_FALSE, UpdatedStream would
  // take the set as missing and build a new one in its place.
  EXPECT_TRUE(FAILED(doc.Close()));
  EXPECT_TRUE(ReadFile(path) == original);
}

TEST_F(DocumentPropertiesTest, DocumentLockedByAnotherProcessDoesNotOpenForWriting) {
  std::string path = Copy("custom.doc");
  // The child reports through `ready` whether it holds the document, and waits on `release` before
  // it exits, so the parent's attempts fall within the time the lock is held.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens the document after the fork, so the lock belongs to its own descriptor and
    // the parent holds no share in it.
    DocumentProperties holder;
    char c = holder.Open(path, true) == S_OK ? 'y' : 'n';
    // _exit skips destructors and the test framework's cleanup in the child; the kernel closes the
    // descriptor and so ends the lock.
    if (write(ready[1], &c, 1) != 1 || read(release[0], &c, 1) != 1) _exit(1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  DocumentProperties doc;
  EXPECT_EQ(doc.Open(path, true), STG_E_SHAREVIOLATION);
  // Readers ask for a shared lock, which conflicts with the exclusive one of a writer just as a
  // second writer's does.
  EXPECT_EQ(doc.Open(path, false), STG_E_SHAREVIOLATION);
  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  // Waiting for the child ensures that its descriptors are closed, and the lock gone, before the
  // next Open.
  waitpid(child, &status, 0);
  EXPECT_EQ(doc.Open(path, true), S_OK);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// Reads a little-endian number: bytes 07 00 00 00 give 7. The casts to unsigned keep a byte of
// 0x80 or more from spreading its sign, and the last one is widened because shifting it by 24
// could overflow an int.
std::uint32_t U32At(const std::string& d, std::size_t at) {
  return static_cast<std::uint8_t>(d[at]) | static_cast<std::uint8_t>(d[at + 1]) << 8 |
         static_cast<std::uint8_t>(d[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d[at + 3])) << 24;
}
void PutU32At(std::string* d, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*d)[at + i] = static_cast<char>(v >> (8 * i));
}

// The parts of a compound file with 512-byte sectors and one FAT sector that
// the damage below needs.
struct Layout {
  // The header fills the first 512 bytes, so sector n starts at 512 + 512 * n; sector 2, for
  // example, is at 1536. The header gives the first FAT sector at 0x4C and the first directory
  // sector at 0x30. The root entry opens the directory, and its field at 0x74 is the first sector
  // of the mini stream.
  explicit Layout(const std::string& d)
      : fat(512 + 512 * static_cast<std::size_t>(U32At(d, 0x4C))),
        directory(U32At(d, 0x30)),
        rootStart(U32At(d, 512 + 512 * static_cast<std::size_t>(directory) + 0x74)) {}
  // Entries take four bytes, so the one FAT sector covers sectors 0 to 127.
  std::size_t FatEntry(std::uint32_t sector) const { return fat + 4 * sector; }
  std::size_t fat;
  // Members are initialized in the order they are declared, and rootStart is computed from
  // directory, so directory must stay ahead of it.
  std::uint32_t directory;
  std::uint32_t rootStart;
};

// Overwrites `bytes` at `offset` of the stream `stream` inside the file
// `d`, which stores the stream's first bytes contiguously.
bool PatchStream(std::string* d, const std::string& stream, std::size_t offset,
                 std::uint32_t value) {
  // The search text reaches to the end of the value to be replaced: for offset 0x60 it is the
  // stream's first 100 bytes. Finding it therefore proves that the patched bytes are in the file
  // at that distance.
  std::size_t at = d->find(stream.substr(0, offset + 4));
  if (at == std::string::npos) return false;
  PutU32At(d, at + offset, value);
  return true;
}

TEST_F(DocumentPropertiesTest, DamagedDocumentsAreRefused) {
  const std::string good = ReadFile(TestData("custom.doc"));
  const Layout layout(good);
  const std::string properties =
      CompoundFileContents(TestData("custom.doc"))[kDocumentSummaryInformationStream];
  // The user-defined set starts at 0x5C with its size, and the count follows at 0x60. Seven table
  // entries of 8 bytes come after these 8 bytes, so the dictionary starts at 0x5C + 8 + 56 = 0x9C;
  // its own count and the first identifier put the first name length at 0xA4.
  ASSERT_EQ(U32At(properties, 0x60), 7u);     // property count of the user-defined set
  ASSERT_EQ(U32At(properties, 0xA4), 9u);     // length of the first dictionary name
  struct Case {
    const char* name;
    std::function<bool(std::string*)> damage;
    bool opens;  // damage inside a property set leaves the container readable
  } cases[] = {
      {"truncated", [](std::string* d) { d->resize(4096); return true; }, false},
      {"truncated mid-sector", [](std::string* d) { d->resize(d->size() - 100); return true; },
       false},
      {"directory chain loops",
       [&](std::string* d) {
         // A FAT entry holds the number of the next sector in a chain, so an entry that names its
         // own sector never reaches an end.
         PutU32At(d, layout.FatEntry(layout.directory), layout.directory);
         return true;
       },
       false},
      {"mini stream chain loops back",
       [&](std::string* d) {
         std::uint32_t second = U32At(*d, layout.FatEntry(layout.rootStart));
         // The second sector of the chain now leads back to the first, a loop that a check for
         // self-references alone would not notice.
         PutU32At(d, layout.FatEntry(second), layout.rootStart);
         return true;
       },
       false},
      {"directory tree cycle",
       [&](std::string* d) {
         std::size_t root = 512 + 512 * static_cast<std::size_t>(layout.directory);
         std::uint32_t child = U32At(*d, root + 0x4C);
         // Directory entries are 128 bytes long, with the left sibling at 0x44. For child 3 the
         // patched field is at root + 384 + 0x44.
         PutU32At(d, root + 128 * child + 0x44, child);  // its own left sibling
         return true;
       },
       false},
      {"root with a sibling",
       [&](std::string* d) {
         std::size_t root = 512 + 512 * static_cast<std::size_t>(layout.directory);
         PutU32At(d, root + 0x44, U32At(*d, root + 0x4C));  // its child as its sibling
         return true;
       },
       false},
      {"property count larger than the set",
       [&](std::string* d) { return PatchStream(d, properties, 0x60, 0x10000000); }, true},
      {"dictionary name longer than the set",
       [&](std::string* d) { return PatchStream(d, properties, 0xA4, 0x7FFFFFFF); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = good;
    ASSERT_TRUE(c.damage(&damaged));
    std::string path = folder_ + "/damaged.doc";
    WriteFile(path, damaged);
    DocumentProperties doc;
    // Opening for writing lets the cases that do open go on to a store, which has to fail on the
    // damaged set.
    HRESULT hr = doc.Open(path, true);
    if (!c.opens) {
      EXPECT_TRUE(FAILED(hr)) << HresultName(hr);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(doc.ReadText("Rev"), "");
    ASSERT_EQ(QueueText(&doc, "Rev", "X"), S_OK);
    // The store parses the existing set before it changes it, so the damage surfaces here and the
    // set is not replaced by a new one.
    hr = doc.Close();
    EXPECT_TRUE(hr == STG_E_INVALIDHEADER || hr == STG_E_DOCFILECORRUPT) << HresultName(hr);
    EXPECT_EQ(ReadFile(path), damaged);  // nothing was written
  }
}

// Runs soffice with its own profile under `home`; true iff it exits 0.
bool RunOffice(const std::string& home, const std::vector<std::string>& args) {
  std::vector<std::string> env = {"HOME=" + home, "PATH=/usr/bin:/bin"};
  std::vector<char*> argv, envp;
  std::string program = "soffice";
  argv.push_back(program.data());
  // The spawn interface wants pointers to non-const characters but does not write through them.
  // The strings must outlive the call, since argv and envp only point into them.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  // posix_spawnp returns an error number directly, and looks for the program in the caller's PATH,
  // not in the one passed in envp.
  int rc = posix_spawnp(&pid, "soffice", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(DocumentPropertiesTest, OfficeReadsTheRewrittenDocument) {
  if (system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "soffice not installed";
  // One document whose user-defined set is stored into, one whose property
  // sets are created.
  std::string stored = Copy("custom.doc");
  std::string created = folder_ + "/created.doc";
  auto streams = CompoundFileContents(TestData("plain.doc"));
  streams.erase("");
  // Without this stream Close has to create both the standard and the user-defined set, unlike in
  // custom.doc, where it adds to what is there.
  streams.erase(kDocumentSummaryInformationStream);
  ASSERT_TRUE(testing::WriteCompoundFile(created, streams));
  for (const std::string& path : {stored, created}) {
    DocumentProperties doc;
    ASSERT_EQ(doc.Open(path, true), S_OK);
    ASSERT_EQ(QueueText(&doc, "Rev", "C.7"), S_OK);
    ASSERT_EQ(QueueText(&doc, "Client check-out time", "1700000000"), S_OK);
    ASSERT_EQ(doc.Close(), S_OK);
  }

  std::string out = folder_ + "/out";
  ASSERT_TRUE(RunOffice(folder_ + "/home", {"--headless", "--convert-to", "fodt", "--outdir", out,
                                            stored, created}));
  // The converter names each result after its input, so custom.doc becomes custom.fodt.
  for (const char* name : {"custom.fodt", "created.fodt"}) {
    SCOPED_TRACE(name);
    std::string fodt = ReadFile(out + "/" + name);
    EXPECT_NE(fodt.find("<meta:user-defined meta:name=\"Rev\">C.7</meta:user-defined>"),
              std::string::npos);
    EXPECT_NE(fodt.find("<meta:user-defined meta:name=\"Client check-out time\">1700000000<"),
              std::string::npos);
  }
  std::string fodt = ReadFile(out + "/custom.fodt");
  // Weight and Approved were not queued here, so finding them with their types shows that the
  // rewrite kept the untouched properties readable.
  EXPECT_NE(fodt.find("meta:name=\"Weight\" meta:value-type=\"float\">12.75<"), std::string::npos);
  EXPECT_NE(fodt.find("meta:name=\"Approved\" meta:value-type=\"boolean\">true<"),
            std::string::npos);
  EXPECT_NE(fodt.find("<dc:title>Bracket drawing</dc:title>"), std::string::npos);
  // The body text comes from other streams than the properties, so this shows that the document
  // itself survived the copy.
  EXPECT_NE(fodt.find(">Bracket</text:p>"), std::string::npos);
  EXPECT_NE(ReadFile(out + "/created.fodt").find(">Plain</text:p>"), std::string::npos);
}

}  // namespace
}  // namespace dovetail
