/*
 * Checks LocalCache from outside, through its return codes and the smcache.xml it leaves in a
 * scratch folder that a test registry points to. The fixture registers the component and supplies
 * a fake clock; a test opens one or more caches on that registry, sets and reads entries, then
 * parses the file again or compares its text. Tests with odd files hold the path index against
 * plain XPath selection, or a batch against single writes. The stress tests at the end start
 * separate writer processes on the same registry, let them compete, kill them or limit their file
 * size, and check that the file is still complete.
 */
#include "workspace/local_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "testing/component_registry.h"
#include "testing/scratch.h"
#include "workspace/testdata/local_cache_stress.h"

namespace dovetail {
namespace {

constexpr char kClsid[] = "{8E1C2A40-5D3B-4C7E-9F11-2B6A0D4E7C35}";
// Both key paths are spelled out again here instead of being shared with local_cache.cc, so a
// change to either side alone makes the settings tests write values that the cache does not read.
constexpr char kParamsKey[] = "SOFTWARE\\Brenlow\\SILTMARSH\\Params";
constexpr char kPrefsKey[] = "Software\\Brenlow\\SILTMARSH\\Prefs";

// Starts `argv[0]` with the arguments, after running `prepare` in the new
// process; returns its process id.
pid_t Spawn(const std::vector<std::string>& argv, const std::function<void()>& prepare = {}) {
  // The child calls `prepare` before execv, because resource limits and ignored signals carry over
  // into the new program. It leaves with _exit when execv fails, so that the copy of the test
  // process does not flush inherited buffers or run exit handlers; the parent then sees exit code
  // 127.
  pid_t pid = fork();
  if (pid == 0) {
    if (prepare) prepare();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// The exit code of `pid`, or -1 when it did not exit by itself.
int WaitFor(pid_t pid, int* signal = nullptr) {
  // Death by a signal and a failed waitpid both give -1; `signal` tells them apart, holding the
  // signal number after a kill and 0 after a normal exit. It is left untouched when waitpid fails.
  // The call also reaps the child, so a process id can be waited for only once.
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (signal != nullptr) *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes every write past `bytes` of a file fail: with `killed`, the process
// dies of it (SIGXFSZ), as at a crash in mid-write; otherwise the write
// fails, as on a full disk.
std::function<void()> FileSizeLimit(rlim_t bytes, bool killed) {
  // The kernel sends SIGXFSZ when a write starts at the limit, and its default action ends the
  // process. With the signal ignored, write returns an error instead, which the program has to
  // handle. The returned function is meant for Spawn's `prepare`: called in the test process
  // itself, it would limit the test's own files.
  return [bytes, killed] {
    if (!killed) signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
}

// Returns true iff xmllint reads `path` as well-formed XML (or is not installed).
bool XmllintAccepts(const std::string& path) {
  const char* xmllint = "/usr/bin/xmllint";
  if (access(xmllint, X_OK) != 0) return true;
  return WaitFor(Spawn({xmllint, "--noout", path})) == 0;
}

// The fields stand in the order of the children in the file, so ReadCacheFile can fill them by
// position. LocalCacheEntry starts with the path instead, so initialisers of the two types must
// not be swapped.
struct Entry {
  std::string host, physpath, revstring, guid;
  bool operator==(const Entry&) const = default;
};

// The entries of a cache file, in file order; fails the test when the file
// breaks the format.
std::vector<Entry> ReadCacheFile(const std::string& path) {
  std::vector<Entry> entries;
  XmlDocument doc;
  // The checks here are EXPECT because googletest's ASSERT macros return without a value and so
  // fit only void functions. Reading therefore goes on after a failure, and the caller gets the
  // entries that could be read.
  EXPECT_TRUE(doc.Load(path)) << doc.parseError();
  EXPECT_TRUE(XmllintAccepts(path)) << path;
  XmlNode cache = doc.DocumentElement();
  EXPECT_EQ(cache.Name(), "cache");
  for (XmlNode file : cache.Children()) {
    EXPECT_EQ(file.Name(), "file");
    std::vector<XmlNode> fields = file.Children();
    EXPECT_EQ(fields.size(), 4u);
    // An entry with another number of children has already failed the test; it is skipped because
    // the fixed indexes below would run past the end of `fields`.
    if (fields.size() != 4) continue;
    EXPECT_EQ(fields[0].Name(), "host");
    EXPECT_EQ(fields[1].Name(), "physpath");
    EXPECT_EQ(fields[1].FirstChild().type(), XmlNodeType::kCData);
    EXPECT_EQ(fields[2].Name(), "revstring");
    EXPECT_EQ(fields[3].Name(), "guid");
    entries.push_back({fields[0].Text(), fields[1].Text(), fields[2].Text(), fields[3].Text()});
  }
  return entries;
}

std::vector<std::string> PathsOf(const std::vector<Entry>& entries) {
  std::vector<std::string> paths;
  for (const Entry& e : entries) paths.push_back(e.physpath);
  return paths;
}

// Each test gets its own scratch folder with a registry and a component folder, so neither the
// cache file nor the settings carry over from one test to the next. Cases looped within one test
// do share them and have to reset what they depend on.
class LocalCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The component's folder has to exist because the cache and its lock file are written there.
    // The library itself is not created: FindCachePath only cuts the registered name after its
    // last slash, so "<dir>/lib/libdovetail.so" leads to "<dir>/lib/smcache.xml", which is
    // cachePath_.
    ASSERT_TRUE(CreateFolders(registryDir_));
    ASSERT_TRUE(CreateFolders(libDir_));
    Register(libDir_ + "/libdovetail.so");
  }

  Registry registry() const { return Registry::InFolder(registryDir_); }
  void Register(const std::string& componentFile) {
    ASSERT_TRUE(registry().WriteText(HKEY_CLASSES_ROOT, "Dovetail.SourceControl\\CLSID", "", kClsid));
    ASSERT_TRUE(registry().WriteText(
        HKEY_CLASSES_ROOT, std::string("CLSID\\") + kClsid + "\\InprocServer32", "", componentFile));
  }
  void SetMaxEntries(std::uint32_t n) {
    ASSERT_TRUE(registry().WriteDword(HKEY_LOCAL_MACHINE, kParamsKey, "cacheEntries", n));
  }

  // A cache on the test's registry and fake clock.
  std::unique_ptr<LocalCache> NewCache() {
    // The result of Open is dropped here. A failure is not lost, since `loaded_` then stays false
    // and the next call on the cache tries to open again and reports it; tests that check the
    // result of Open call it themselves.
    auto cache = std::make_unique<LocalCache>();
    cache->Open(registry(), &clock_);
    return cache;
  }
  // An empty `guid` stands for one made from the path, so Set(cache, "/a") stores "{/a}". Tests
  // can then tell from the value alone which entry answered.
  static HRESULT Set(LocalCache& cache, const std::string& path, const std::string& guid = "") {
    return cache.SetEntry(path, guid.empty() ? "{" + path + "}" : guid, "1", "srv");
  }
  static std::string Guid(LocalCache& cache, const std::string& path) {
    // An empty result covers a missing entry, a disabled cache and a failure alike. A successful
    // call is not a neutral look: GetAttribute makes the entry the most recent in that object's
    // memory, which changes what a later Set evicts and saves.
    std::string guid;
    cache.GetAttribute(path, "guid", &guid);
    return guid;
  }
  std::string FileText() const {
    std::string text;
    ReadWholeFile(cachePath_, &text);
    return text;
  }
  // Writes a cache file of the entries "/pre/0" + pathSuffix, ... directly.
  void WritePrefilledCache(int count, const std::string& pathSuffix = "") const {
    // Entries are numbered from the oldest to the newest, so "/pre/0" is the first to be evicted.
    // Building the text directly avoids a full save for each entry and bypasses the maximum.
    std::string text = "<cache>";
    for (int i = 0; i < count; ++i) {
      text += "<file><host>h</host><physpath><![CDATA[/pre/" + std::to_string(i) +
              pathSuffix +
              "]]></physpath><revstring>1</revstring><guid>{" + std::to_string(i) +
              "}</guid></file>";
    }
    ASSERT_TRUE(WriteFileAtomically(cachePath_, text + "</cache>"));
  }

  FakeClock clock_;
  // Members are initialised in the order of declaration: the scratch folder must come first, then
  // `dir_`, then the paths built from it. Caches keep a pointer to `clock_`, which outlives those
  // that are local to a test body.
  ScratchFolder scratch_;
  const std::string dir_ = scratch_.path();
  const std::string registryDir_ = dir_ + "/registry";
  const std::string libDir_ = dir_ + "/lib";
  const std::string cachePath_ = libDir_ + "/smcache.xml";
};

TEST_F(LocalCacheTest, ANewCacheIsWrittenByTheFirstSetEntryInTheFileFormat) {
  LocalCache cache;
  EXPECT_EQ(cache.Open(registry(), &clock_), S_OK);
  // The second call finds `loaded_` set and returns at once, without reading the settings or the
  // file again.
  EXPECT_EQ(cache.Open(registry(), &clock_), S_OK);
  std::string text = "stale";
  EXPECT_EQ(cache.GetAttribute("/home/u/a.txt", "guid", &text), S_FALSE);
  EXPECT_EQ(text, "");
  EXPECT_FALSE(FileExists(cachePath_)) << "nothing is written before the first entry";

  ASSERT_EQ(cache.SetEntry("/home/u/a.txt", "{G-1}", "3", "vault.example"), S_OK);
  EXPECT_EQ(FileText(),
            "<cache><file><host>vault.example</host><physpath><![CDATA[/home/u/a.txt]]></physpath>"
            "<revstring>3</revstring><guid>{G-1}</guid></file></cache>\n");
  EXPECT_TRUE(XmllintAccepts(cachePath_));
  EXPECT_EQ(clock_.sleeps(), 0) << "a free lock is taken without waiting";

  struct {
    const char* name;
    const char* value;
  } const fields[] = {{"guid", "{G-1}"}, {"revstring", "3"}, {"host", "vault.example"}};
  for (const auto& f : fields) {
    EXPECT_EQ(cache.GetAttribute("/home/u/a.txt", f.name, &text), S_OK);
    EXPECT_EQ(text, f.value);
  }
  // The name is compared literally with the names of the children, so characters that mean
  // something in a selection expression just match nothing, and `text` is cleared.
  EXPECT_EQ(cache.GetAttribute("/home/u/a.txt", "guid\"]/../file[\"", &text), S_FALSE);
}

TEST_F(LocalCacheTest, SeveralEntriesAreWrittenWithOneSave) {
  std::unique_ptr<LocalCache> cache = NewCache();
  ASSERT_EQ(Set(*cache, "/w/old"), S_OK);
  const LocalCacheEntry entries[] = {{"/w/a", "{A}", "1", "srv"},
                                     {"/w/bad\r", "{B}", "1", "srv"},
                                     {"/w/old", "{O2}", "2", "srv"}};
  // The refused entry does not stop the others. The file goes from old to old, a when "/w/a" is
  // appended, then to a, old when "/w/old" is rewritten and moved to the end; E_INVALIDARG is
  // returned after that save.
  EXPECT_EQ(cache->SetEntries(entries), E_INVALIDARG) << "the path with a carriage return";
  EXPECT_EQ(Guid(*cache, "/w/a"), "{A}");
  EXPECT_EQ(Guid(*cache, "/w/old"), "{O2}");
  EXPECT_EQ(Guid(*cache, "/w/bad\r"), "");
  // Saved in order, the last the most recent.
  EXPECT_EQ(PathsOf(ReadCacheFile(cachePath_)), (std::vector<std::string>{"/w/a", "/w/old"}));
  const LocalCacheEntry none[] = {{"/w/c\r", "{C}", "1", "srv"}};
  // With no storable entry left, SetEntries returns before it takes the lock or saves, so the file
  // keeps its content.
  EXPECT_EQ(cache->SetEntries(none), E_INVALIDARG);
  EXPECT_EQ(PathsOf(ReadCacheFile(cachePath_)), (std::vector<std::string>{"/w/a", "/w/old"}));
}

// A batch finds each entry as the selection by path does (the first entry in
// file order holding the path, any of its paths, without regard to case),
// also after earlier entries of the batch replaced, moved or evicted
// entries; the same entries set one by one leave the same file.
TEST_F(LocalCacheTest, ABatchFindsEntriesAsOneSetEntryEachDoes) {
  // The root starts with six children, which is the maximum set below. Eviction counts children of
  // the root, so the `note` and the `file` without a path take up two places although the index
  // knows neither. The first new entry, "/w/x", therefore removes the pathless `file`, and "/w/n"
  // removes the `note`.
  const std::string awkward =
      "<cache>"
      "<file><guid>{no path}</guid></file>"
      "<note/>"
      "<file><host>h</host><physpath><![CDATA[/w/c]]></physpath><revstring>1</revstring>"
      "<guid>{c}</guid></file>"
      "<file><physpath>/w/x</physpath><physpath>/w/b</physpath><guid>{xb}</guid></file>"
      "<file><host>h</host><physpath><![CDATA[/w/A]]></physpath><revstring>1</revstring>"
      "<guid>{a1}</guid></file>"
      "<file><host>h</host><physpath><![CDATA[/w/a]]></physpath><revstring>1</revstring>"
      "<guid>{a2}</guid></file>"
      "</cache>";
  struct Batch {
    std::vector<LocalCacheEntry> entries;
    std::vector<std::string> after;  // path and guid of each entry, oldest first
  } const batches[] = {
      // "{1}" replaces the first of the two "/w/a"; "/w/B" takes the entry
      // holding "/w/x" too, so "/w/x" comes back as a new one, as "/w/n" does;
      // they evict the two entries that hold no path.
      {{{"/w/a", "{1}", "2", "srv"},
        {"/w/B", "{2}", "2", "srv"},
        {"/w/x", "{3}", "2", "srv"},
        {"/w/n", "{4}", "2", "srv"}},
       {"/w/c {c}", "/w/a {a2}", "/w/a {1}", "/w/B {2}", "/w/x {3}", "/w/n {4}"}},
      // "/w/m" evicts "/w/c", so "/w/C" is new (and evicts the old "/w/a").
      {{{"/w/m", "{5}", "2", "srv"}, {"/w/C", "{6}", "2", "srv"}},
       {"/w/a {1}", "/w/B {2}", "/w/x {3}", "/w/n {4}", "/w/m {5}", "/w/C {6}"}},
  };
  SetMaxEntries(6);
  ASSERT_TRUE(WriteFileAtomically(cachePath_, awkward));
  // The reference cache needs a registry and folder of its own; on the shared one, both caches
  // would write the same file and the comparison would prove nothing.
  const std::string referenceDir = dir_ + "/reference";
  Registry reference = RegistryWithComponentIn(referenceDir);
  ASSERT_TRUE(reference.WriteDword(HKEY_LOCAL_MACHINE, kParamsKey, "cacheEntries", 6));
  ASSERT_TRUE(WriteFileAtomically(referenceDir + "/smcache.xml", awkward));
  std::unique_ptr<LocalCache> batched = NewCache();
  LocalCache oneByOne;
  ASSERT_EQ(oneByOne.Open(reference, &clock_), S_OK);
  for (const Batch& batch : batches) {
    ASSERT_EQ(batched->SetEntries(batch.entries), S_OK);
    for (const LocalCacheEntry& e : batch.entries) {
      ASSERT_EQ(oneByOne.SetEntry(e.physPath, e.guid, e.revString, e.host), S_OK);
    }
    std::string referenceText;
    ASSERT_TRUE(ReadWholeFile(referenceDir + "/smcache.xml", &referenceText));
    // The whole text is compared after each batch, so differences in order, markup or leftover
    // children show too. The second batch continues from the documents and index that the first
    // one left in memory.
    EXPECT_EQ(FileText(), referenceText);
    std::vector<std::string> got;
    for (const Entry& e : ReadCacheFile(cachePath_)) got.push_back(e.physpath + " " + e.guid);
    EXPECT_EQ(got, batch.after);
  }
}

// Lookups go through the cache's index of entries; they answer what the
// selection of an entry by its path answers (the first value of that name
// among the entries holding the path, in document order, that entry then
// made the most recent), also in a file with odd entries.
TEST_F(LocalCacheTest, LookupsAnswerWhatTheSelectionOfTheEntryAnswers) {
  const std::string awkward =
      "<cache>"
      "<file><guid>{no path}</guid></file>"
      "<file><physpath>/w/a</physpath><host>only a host</host></file>"
      "<file><physpath>/w/x</physpath><physpath>/w/b</physpath><guid>{xb}</guid></file>"
      "<file><physpath><![CDATA[/w/A]]></physpath><revstring>1</revstring><guid>{a1}</guid></file>"
      "<file><physpath>/w/a</physpath><guid>{a2}</guid><guid>{a3}</guid></file>"
      "</cache>";
  ASSERT_TRUE(WriteFileAtomically(cachePath_, awkward));
  XmlDocument reference;
  ASSERT_TRUE(reference.LoadXml(awkward));
  // The selection the cache answered with before it kept an index.
  auto select = [&reference](const std::string& path, const std::string& name) {
    XmlNode value;
    EXPECT_TRUE(reference.DocumentNode().SelectSingleNode(
        "/cache/file[ieq(physpath, $path)]/*[name() = $name]", {{"path", path}, {"name", name}},
        &value));
    if (!value) return std::string("(none)");
    XmlNode entry = value.Parent();
    entry.Parent().AppendChild(entry);
    return value.Text();
  };
  std::unique_ptr<LocalCache> cache = NewCache();
  // The sequence matters, as each hit reorders the entries. The first "/w/a" guid skips the entry
  // with only a host and gives {a1}, moving that entry last; the host lookup then moves the
  // host-only entry. So "/W/A" now meets the entry with two guids first and gives {a2}, the first
  // of them. Asking for "physpath" shows that any child name works.
  const std::pair<std::string, std::string> lookups[] = {
      {"/w/a", "guid"}, {"/w/a", "host"},      {"/W/A", "guid"}, {"/w/a", "revstring"},
      {"/w/b", "guid"}, {"/w/x", "guid"},      {"/w/a", "guid"}, {"/w/none", "guid"},
      {"/w/a", "guid"}, {"/w/a", "physpath"},  {"/w/a", "guid"},
  };
  for (const auto& [path, name] : lookups) {
    std::string text;
    HRESULT hr = cache->GetAttribute(path, name, &text);
    EXPECT_EQ(hr == S_OK ? text : "(none)", select(path, name)) << path << " " << name;
  }
}

TEST_F(LocalCacheTest, TheCacheSettingSwitchesTheCacheOff) {
  struct Case {
    std::optional<std::uint32_t> setting;
    bool enabled;
  };
  // A missing setting counts as enabled because an empty optional compares unequal to 0, and any
  // number other than 0 enables as well.
  const Case cases[] = {{std::nullopt, true}, {0, false}, {1, true}, {7, true}};
  for (const Case& c : cases) {
    // The file of the previous case has to go, since its presence is what shows whether this case
    // wrote anything.
    std::filesystem::remove(cachePath_);
    if (c.setting) {
      ASSERT_TRUE(registry().WriteDword(HKEY_CURRENT_USER, kPrefsKey, "cache", *c.setting));
    } else {
      registry().DeleteValue(HKEY_CURRENT_USER, kPrefsKey, "cache");
    }
    std::unique_ptr<LocalCache> cache = NewCache();
    std::string text = "untouched";
    EXPECT_EQ(Set(*cache, "/a"), c.enabled ? S_OK : S_FALSE);
    EXPECT_EQ(FileExists(cachePath_), c.enabled);
    EXPECT_EQ(cache->GetAttribute("/a", "guid", &text), S_OK);
    EXPECT_EQ(text, c.enabled ? "{/a}" : "untouched");
  }
  // A disabled cache looks at the setting again on every call.
  ASSERT_TRUE(registry().WriteDword(HKEY_CURRENT_USER, kPrefsKey, "cache", 0));
  std::unique_ptr<LocalCache> cache = NewCache();
  EXPECT_EQ(Set(*cache, "/b"), S_FALSE);
  ASSERT_TRUE(registry().WriteDword(HKEY_CURRENT_USER, kPrefsKey, "cache", 1));
  // While disabled, Open returns before it sets `loaded_`, so this call reads the setting anew,
  // finds the location and loads the cache in the same object.
  EXPECT_EQ(Set(*cache, "/b"), S_OK);
}

TEST_F(LocalCacheTest, PathsDifferingInCaseAreOneEntry) {
  std::unique_ptr<LocalCache> cache = NewCache();
  // The two spellings also differ in a letter outside ASCII, a two-byte UTF-8 sequence, so folding
  // only A to Z would leave two entries. The file keeps the spelling written last.
  ASSERT_EQ(Set(*cache, "/Home/\xc3\x84rger/File.TXT", "{old}"), S_OK);
  ASSERT_EQ(Set(*cache, "/home/\xc3\xa4rger/file.txt", "{new}"), S_OK);
  EXPECT_EQ(Guid(*cache, "/HOME/\xc3\x84RGER/FILE.TXT"), "{new}");
  EXPECT_EQ(PathsOf(ReadCacheFile(cachePath_)),
            std::vector<std::string>{"/home/\xc3\xa4rger/file.txt"});
}

TEST_F(LocalCacheTest, LeastRecentlyUsedEntriesAreEvicted) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;  // "set X" or "get X"
    std::vector<std::string> fileAfter;
  };
  // With room for three, "get A" turns A, B, C into B, C, A in memory, and "set D" evicts B,
  // leaving C, A, D. The order from the read survives until that save only because the file has
  // not changed meanwhile; a reload would bring back A, B, C.
  const Case cases[] = {
      {"new entry evicts the oldest", {"set A", "set B", "set C", "set D"}, {"B", "C", "D"}},
      {"a read makes an entry the newest",
       {"set A", "set B", "set C", "get A", "set D"},
       {"C", "A", "D"}},
      {"a read alone is not saved", {"set A", "set B", "set C", "get A"}, {"A", "B", "C"}},
      {"replacing moves to the end without evicting",
       {"set A", "set B", "set C", "set B"},
       {"A", "C", "B"}},
  };
  SetMaxEntries(3);
  for (const Case& c : cases) {
    std::filesystem::remove(cachePath_);
    std::unique_ptr<LocalCache> cache = NewCache();
    int serial = 0;
    for (const std::string& step : c.steps) {
      std::string path = step.substr(4);
      if (step[0] == 's') {
        ASSERT_EQ(Set(*cache, path, "{" + path + std::to_string(++serial) + "}"), S_OK) << c.name;
      } else {
        EXPECT_FALSE(Guid(*cache, path).empty()) << c.name;
      }
    }
    EXPECT_EQ(PathsOf(ReadCacheFile(cachePath_)), c.fileAfter) << c.name;
  }
  // The replaced entry carries its new values.
  std::unique_ptr<LocalCache> cache = NewCache();
  // This reads the file of the last case, so that case has to stay last: its steps number the
  // values A1, B2, C3 and B4, and the second write of B must have replaced B2.
  EXPECT_EQ(Guid(*cache, "B"), "{B4}");
}

TEST_F(LocalCacheTest, TheMaximumComesFromTheMachineSetting) {
  struct Case {
    std::optional<std::uint32_t> setting;
    std::size_t kept;
  };
  // The file holds 1000 entries before one is added. A maximum of 5 evicts 1000 - 5 + 1 = 996 of
  // them, so "/pre/996" to "/pre/999" and "/new" remain, and the first number is 1001 - 5. A
  // maximum of 2000 evicts nothing and leaves 1001.
  const Case cases[] = {{std::nullopt, 1000}, {0, 1000}, {5, 5}, {2000, 1001}};
  for (const Case& c : cases) {
    if (c.setting) {
      SetMaxEntries(*c.setting);
    } else {
      registry().DeleteValue(HKEY_LOCAL_MACHINE, kParamsKey, "cacheEntries");
    }
    WritePrefilledCache(1000);
    std::unique_ptr<LocalCache> cache = NewCache();
    ASSERT_EQ(Set(*cache, "/new"), S_OK);
    std::vector<std::string> paths = PathsOf(ReadCacheFile(cachePath_));
    ASSERT_EQ(paths.size(), c.kept);
    EXPECT_EQ(paths.back(), "/new");
    if (c.kept > 1) {
      EXPECT_EQ(paths[c.kept - 2], "/pre/999");
      EXPECT_EQ(paths.front(), "/pre/" + std::to_string(1001 - c.kept));
    }
  }
}

TEST_F(LocalCacheTest, EveryPathSelectsExactlyItsOwnEntry) {
  // These paths hold quotes, brackets and other characters with a meaning in XPath or XML, among
  // them "]]>", which ends a CDATA section. The empty path is an ordinary key as well. A line
  // break is accepted, unlike a carriage return, which XML parsers turn into a line break.
  const std::vector<std::string> paths = {
      "/w/plain.txt",       "/w/it's.txt",          "/w/\"quoted\".txt",     "/w/[1].txt",
      "/w/]",               "/w/\"]/..",            "/w/']/..|//*['",        "C:\\dir\\file.txt",
      "C:\\\\dir\\\\file.txt", "/w/back\\slash",    "/w/a]]>b.txt",          "/w/$path",
      "/w/with space",      "/w/line\nbreak",       "/w/tab\there",          "/w/\xe2\x82\xac.txt",
      "/w/",                "",
  };
  {
    // This cache is destroyed at the end of the block, so the lookups further down are answered
    // from the parsed file and not from the memory of the writer.
    std::unique_ptr<LocalCache> cache = NewCache();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      ASSERT_EQ(Set(*cache, paths[i], "{" + std::to_string(i) + "}"), S_OK) << paths[i];
    }
  }
  EXPECT_EQ(PathsOf(ReadCacheFile(cachePath_)), paths);
  std::unique_ptr<LocalCache> reloaded = NewCache();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(Guid(*reloaded, paths[i]), "{" + std::to_string(i) + "}") << paths[i];
  }
  EXPECT_EQ(Guid(*reloaded, "/w/[2].txt"), "");
}

TEST_F(LocalCacheTest, ValuesTheFileCannotHoldAreRefused) {
  struct Case {
    std::string path, guid, rev, host;
  };
  // Strings with a NUL inside are built with an explicit length, 11 for the path and 2 for the
  // revision; from a plain literal they would end at the NUL and be accepted. The last three cases
  // have a good path, so each of the other values is shown to be checked too.
  const Case cases[] = {
      {"/w/\x01", "g", "r", "h"},
      {std::string("/w/nul\0tail", 11), "g", "r", "h"},
      {"/w/cr\rlf", "g", "r", "h"},
      {"/w/\xff.txt", "g", "r", "h"},
      {"/w/a", "g\xc0\x80", "r", "h"},
      {"/w/a", "g", std::string("r\0", 2), "h"},
      {"/w/a", "g", "r", "h\x1b"},
  };
  std::unique_ptr<LocalCache> cache = NewCache();
  for (const Case& c : cases) {
    EXPECT_EQ(cache->SetEntry(c.path, c.guid, c.rev, c.host), E_INVALIDARG) << c.path;
    // ... and a path that cannot be stored is simply not found.
    std::string text = "x";
    EXPECT_EQ(cache->GetAttribute(c.path, "guid", &text), S_FALSE) << c.path;
    EXPECT_EQ(text, "");
  }
  // Refusal comes before the lock and the save, so not even an empty cache file has been created.
  EXPECT_FALSE(FileExists(cachePath_));
  EXPECT_EQ(Set(*cache, "/w/a"), S_OK);
}

TEST_F(LocalCacheTest, ACacheFileThatIsNotACacheIsNeverOverwritten) {
  struct Case {
    std::string text;
    HRESULT open;
  };
  // Text that does not parse gives S_FALSE from Open, yet the object counts as loaded, so lookups
  // run and find nothing. The last text is well formed and opens with S_OK, but has no `cache`
  // root. In each case SetEntries finds no root to add to and returns before saving, which keeps
  // the file as it was.
  const Case cases[] = {
      {"", S_FALSE},
      {"<cache>", S_FALSE},
      {"garbage", S_FALSE},
      {"<cache><file><host>h</host></cache>", S_FALSE},
      {"<cache><file><physpath><![CDATA[/a]]></physpath></file></cache>\x01", S_FALSE},
      {"<other><file><physpath>/a</physpath><guid>g</guid></file></other>", S_OK},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFileAtomically(cachePath_, c.text));
    LocalCache cache;
    EXPECT_EQ(cache.Open(registry(), &clock_), c.open) << c.text;
    std::string text = "x";
    EXPECT_EQ(cache.GetAttribute("/a", "guid", &text), S_FALSE) << c.text;
    EXPECT_EQ(text, "");
    EXPECT_EQ(Set(cache, "/a"), E_UNEXPECTED) << c.text;
    EXPECT_EQ(FileText(), c.text);
  }
}

TEST_F(LocalCacheTest, TheLocationMustBeRegistered) {
  const std::string inproc = std::string("CLSID\\") + kClsid + "\\InprocServer32";
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"no class identifier",
       [&] { registry().DeleteKeyTree(HKEY_CLASSES_ROOT, "Dovetail.SourceControl"); }},
      {"no component file", [&] { registry().DeleteKeyTree(HKEY_CLASSES_ROOT, inproc); }},
      {"a file name without folder",
       [&] { registry().WriteText(HKEY_CLASSES_ROOT, inproc, "", "libdovetail.so"); }},
  };
  for (const Case& c : cases) {
    // Registering again undoes what the previous case removed or changed, so each case breaks
    // exactly one step of the location lookup.
    Register(libDir_ + "/libdovetail.so");
    c.arrange();
    LocalCache cache;
    std::string text = "untouched";
    EXPECT_EQ(cache.Open(registry(), &clock_), E_FAIL) << c.name;
    EXPECT_EQ(cache.GetAttribute("/a", "guid", &text), E_FAIL) << c.name;
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(Set(cache, "/a"), E_FAIL) << c.name;
  }
  // A registered folder that does not exist: nothing can be saved.
  Register(dir_ + "/gone/libdovetail.so");
  LocalCache cache;
  // Open succeeds because a file that is not there counts as an empty cache; the missing folder
  // only shows when the save fails.
  EXPECT_EQ(cache.Open(registry(), &clock_), S_OK);
  EXPECT_EQ(Set(cache, "/a"), E_FAIL);
  EXPECT_FALSE(FileExists(dir_ + "/gone"));
}

TEST_F(LocalCacheTest, ChangesByAnotherProcessWithinTheSameSecondAreSeen) {
  std::unique_ptr<LocalCache> reader = NewCache();
  ASSERT_EQ(Set(*reader, "/a", "{aaaa}"), S_OK);
  struct stat before;
  ASSERT_EQ(stat(cachePath_.c_str(), &before), 0);

  // The other writer changes the value without changing the size, and the
  // file keeps the reader's modification time to the nanosecond: only the
  // file's identity tells.
  std::unique_ptr<LocalCache> writer = NewCache();
  // Both values have six characters, so the file size stays the same. The modification time is set
  // back below, leaving the inode of the replaced file as the only difference in the stamp.
  ASSERT_EQ(Set(*writer, "/a", "{bbbb}"), S_OK);
  struct stat after;
  ASSERT_EQ(stat(cachePath_.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, cachePath_.c_str(), times, 0), 0);
  EXPECT_EQ(Guid(*reader, "/a"), "{bbbb}");

  // A file rewritten in place with the same size, one nanosecond later.
  std::string text = FileText();
  text.replace(text.find("{bbbb}"), 6, "{cccc}");
  ASSERT_EQ(stat(cachePath_.c_str(), &before), 0);
  {
    // Truncating and writing in place keeps the inode, the opposite of the atomic replacement
    // above, so this time only the modification time differs.
    int fd = open(cachePath_.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  }
  timespec later = before.st_mtim;
  // The remainder keeps the field within the range utimensat accepts: 999,999,999 wraps to 0
  // instead of reaching 1,000,000,000. The time then lies before the old one, which does no harm
  // because stamps are compared for equality and not for age.
  later.tv_nsec = (later.tv_nsec + 1) % 1'000'000'000;
  timespec times2[2] = {before.st_atim, later};
  ASSERT_EQ(utimensat(AT_FDCWD, cachePath_.c_str(), times2, 0), 0);
  EXPECT_EQ(Guid(*reader, "/a"), "{cccc}");

  // The reader's next write starts from what the other wrote.
  ASSERT_EQ(Set(*reader, "/b"), S_OK);
  EXPECT_EQ(PathsOf(ReadCacheFile(cachePath_)), (std::vector<std::string>{"/a", "/b"}));
}

TEST_F(LocalCacheTest, AHeldLockIsWaitedForTenSecondsThenIgnored) {
  FileLock other;
  ASSERT_TRUE(other.Lock(libDir_ + "/mutexSILTMARSHcache.lock", 0, Clock::Real()));
  // Another writer may be mid-save: its temporary file stays.
  ASSERT_TRUE(WriteFileAtomically(cachePath_ + ".inSave", "<cache/>"));
  std::unique_ptr<LocalCache> cache = NewCache();
  ASSERT_EQ(Set(*cache, "/a"), S_OK);
  EXPECT_GE(clock_.NowMicros(), 10'000'000);
  // The wait is measured on the fake clock; the extra 100 milliseconds leave room for the last
  // step of waiting to overshoot the limit.
  EXPECT_LT(clock_.NowMicros(), 10'100'000);
  EXPECT_EQ(Guid(*NewCache(), "/a"), "{/a}");
  EXPECT_TRUE(FileExists(cachePath_ + ".inSave"));
}

// Saves a crash cut short leave temporary files; the next writer that holds
// the lock removes them, and nothing else.
TEST_F(LocalCacheTest, TheLockHolderRemovesStaleTemporaryFiles) {
  for (const char* suffix : {".a1B2c3", ".zzzzzz"}) {
    ASSERT_TRUE(WriteFileAtomically(cachePath_ + suffix, "<cache><file>"));
  }
  // Two near misses: a temporary name of another file, and one of the cache with five characters
  // after the dot instead of six. Both have to stay.
  ASSERT_TRUE(WriteFileAtomically(libDir_ + "/other.xml.a1B2c3", "kept"));
  ASSERT_TRUE(WriteFileAtomically(cachePath_ + ".a1B2c", "kept"));
  std::unique_ptr<LocalCache> cache = NewCache();
  ASSERT_EQ(Set(*cache, "/a"), S_OK);
  EXPECT_FALSE(FileExists(cachePath_ + ".a1B2c3"));
  EXPECT_FALSE(FileExists(cachePath_ + ".zzzzzz"));
  EXPECT_TRUE(FileExists(libDir_ + "/other.xml.a1B2c3"));
  EXPECT_TRUE(FileExists(cachePath_ + ".a1B2c"));
}

class LocalCacheStressTest : public LocalCacheTest {
 protected:
  // Writers get the folder of the test registry as an argument, so they find the same cache, lock
  // and settings as the test, but each in a process with its own memory. LOCAL_CACHE_WRITER names
  // the program to start.
  pid_t StartWriter(int writer, int count, const std::function<void()>& prepare = {}) {
    return Spawn({LOCAL_CACHE_WRITER, registryDir_, std::to_string(writer), std::to_string(count)},
                 prepare);
  }
};

TEST_F(LocalCacheStressTest, ConcurrentWritersLoseNoWrite) {
  constexpr int kWriters = 6;
  constexpr int kEach = 40;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) pids.push_back(StartWriter(w, kEach));
  for (pid_t pid : pids) EXPECT_EQ(WaitFor(pid), 0);

  std::vector<Entry> entries = ReadCacheFile(cachePath_);
  // Six writers of 40 entries make 240, well below the default maximum of 1000. Nothing is
  // evicted, so a missing entry means that one writer saved over the work of another.
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kWriters * kEach));
  std::set<std::string> seen;
  std::vector<int> next(kWriters, 0);
  for (const Entry& e : entries) {
    int w = std::stoi(e.host.substr(4));
    int i = std::stoi(e.revstring);
    EXPECT_EQ(e, (Entry{StressHost(w), StressPath(w, i), std::to_string(i), StressGuid(w, i)}));
    // The entries of different writers may interleave in any way; only the order within one writer
    // is fixed, so a counter is kept for each.
    EXPECT_EQ(i, next[w]++) << "each writer's entries keep their order";
    seen.insert(e.physpath);
  }
  EXPECT_EQ(seen.size(), entries.size());
}

TEST_F(LocalCacheStressTest, ConcurrentWritersEvictOnlyTheOldest) {
  constexpr int kWriters = 6;
  constexpr int kEach = 30;
  constexpr std::size_t kMax = 25;
  SetMaxEntries(kMax);
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) pids.push_back(StartWriter(w, kEach));
  for (pid_t pid : pids) EXPECT_EQ(WaitFor(pid), 0);

  std::vector<Entry> entries = ReadCacheFile(cachePath_);
  ASSERT_EQ(entries.size(), kMax);
  // Each writer wrote in order, so what is left of it is its newest entries:
  // an unbroken run that ends with its last one.
  std::vector<std::vector<int>> kept(kWriters);
  for (const Entry& e : entries) {
    int w = std::stoi(e.host.substr(4));
    kept[w].push_back(std::stoi(e.revstring));
    EXPECT_EQ(e.physpath, StressPath(w, kept[w].back()));
  }
  for (int w = 0; w < kWriters; ++w) {
    for (std::size_t k = 0; k < kept[w].size(); ++k) {
      // With three entries left of a writer's 30, the expected revisions are 30 - 3 = 27, then 28
      // and 29. A writer that finished early may have none left, and its inner loop then checks
      // nothing.
      EXPECT_EQ(kept[w][k], kEach - static_cast<int>(kept[w].size() - k)) << "writer " << w;
    }
  }
}

TEST_F(LocalCacheStressTest, AWriterKilledWhileSavingLeavesACompleteCache) {
  // Large enough that each save takes a while.
  WritePrefilledCache(300, std::string(200, 'p'));
  // A writer holds the lock from before it reloads until after it saved.
  int probe = open((libDir_ + "/mutexSILTMARSHcache.lock").c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(probe, 0);
  auto lockHeld = [&] {
    if (flock(probe, LOCK_EX | LOCK_NB) != 0) return true;
    flock(probe, LOCK_UN);
    return false;
  };

  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    int writer = 100 + round;
    pid_t pid = StartWriter(writer, 500);
    // Kill the writer inside its (round+1)-th save.
    int saves = 0;
    bool wasHeld = false;
    bool killed = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!killed && std::chrono::steady_clock::now() < deadline) {
      bool held = lockHeld();
      // A change from held to free counts as one finished save. In round 2 the kill is sent when
      // the lock is seen held after two such changes. Polling can miss a short hold, so the writer
      // may have saved more often than counted, which is why the check on `written` below is a
      // lower bound.
      if (held && saves == round) killed = kill(pid, SIGKILL) == 0;
      if (wasHeld && !held) ++saves;
      wasHeld = held;
      // A writer that ended by itself is reaped here and leaves `killed` false, so the assertion
      // after the loop fails instead of waiting until the deadline.
      if (!killed && waitpid(pid, nullptr, WNOHANG) == pid) break;
    }
    ASSERT_TRUE(killed) << "round " << round;
    EXPECT_EQ(WaitFor(pid), -1);

    // The cache is the one before or after the interrupted save: complete,
    // with the writer's entries an unbroken run from its first.
    std::vector<Entry> entries = ReadCacheFile(cachePath_);
    int written = 0;
    for (const Entry& e : entries) {
      if (e.host == StressHost(writer)) {
        // The counter moves on with each entry of this round's writer, so a gap or a swapped pair
        // fails here. Entries of writers killed in earlier rounds are still in the file and are
        // passed over by their host.
        EXPECT_EQ(e.physpath, StressPath(writer, written++));
      }
    }
    EXPECT_GE(written, round) << "round " << round;
  }

  close(probe);
  // The dead writers left the lock free.
  std::unique_ptr<LocalCache> cache = NewCache();
  ASSERT_EQ(Set(*cache, "/after"), S_OK);
  // The kernel drops a flock when the process holding it dies, so even after five kills the lock
  // is taken at the first try, without a sleep on the fake clock.
  EXPECT_EQ(clock_.sleeps(), 0);
  EXPECT_EQ(PathsOf(ReadCacheFile(cachePath_)).back(), "/after");
}

TEST_F(LocalCacheStressTest, ASaveCutShortLeavesTheOldCache) {
  WritePrefilledCache(300, std::string(200, 'p'));
  const std::string old = FileText();
  struct Case {
    const char* name;
    bool killed;
    int exitCode;
    int signal;
  };
  // The first case dies of the signal, which WaitFor reports as -1 with SIGXFSZ; in the second the
  // write fails, and the writer ends by itself with exit code 1.
  const Case cases[] = {{"killed in mid-write", true, -1, SIGXFSZ},
                        {"disk full", false, 1, 0}};
  for (const Case& c : cases) {
    int signal = 0;
    // The new file would hold the 300 old entries and one more, so a limit of half the old size is
    // sure to stop the save partway. The old text must then still be there byte for byte, which
    // also gives the second case the same start as the first.
    EXPECT_EQ(WaitFor(StartWriter(7, 1, FileSizeLimit(old.size() / 2, c.killed)), &signal),
              c.exitCode)
        << c.name;
    EXPECT_EQ(signal, c.signal) << c.name;
    EXPECT_EQ(FileText(), old) << c.name;
    EXPECT_EQ(ReadCacheFile(cachePath_).size(), 300u) << c.name;
  }
}

}  // namespace
}  // namespace dovetail
