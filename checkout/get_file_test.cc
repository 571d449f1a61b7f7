// GetFile and its linked files against the scripted vault: the requests of
// each option, the local copies they leave, and what GetNextFile lists.
#include "checkout/get_file.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <sys/stat.h>

#include "checkout/change_detection.h"
#include "platform/automation/variant_description.h"
#include "platform/files.h"
#include "testing/component_registry.h"
#include "testing/connected_vault_session.h"
#include "workspace/local_cache.h"
#include "workspace/working_folders.h"

namespace dovetail {
namespace {

// DescribeVariant of a text variant holding `text` (without quotes or escapes inside).
std::string Quoted(const std::string& text) { return "VT_BSTR \"" + text + "\""; }

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// What one GetFile call left behind. The variant is kept as its description, so a comparison
// checks the type as well as the text: a cleared argument reads VT_EMPTY, which no path from
// Quoted can equal.
struct Got {
  HRESULT hr;
  std::string local;  // DescribeVariant() of bstrLocalFile afterwards
};

// Maps the vault folder /srv/P/ to the scratch folder `work`, so /srv/P/a.prt is expected at
// work/a.prt. The default answers give a file the identity {77} at revision 3 and say that the
// user is not its editor; tests and derived fixtures put narrower answers over them.
class GetFileVault : public ConnectedVaultSession {
 protected:
  void SetUp() override {
    // The base comes first, because the lines below use its session and vault.
    ConnectedVaultSession::SetUp();
    std::filesystem::create_directories(work);
    ASSERT_EQ(SetWorkingFolder(session().host.registry, "/srv/P/", work), S_OK);
    vault.On("/SILTMARSH/ui/getProps.asp").Answer("GUID={77}!?!Rev=3");
    // With this answer a plain READONLY download ends write-protected, since GetReadOnly passes
    // the editor answer on to SetWritable.
    vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "AmiTheEditor").Answer("S_FALSE");
  }

  // The links answer naming `files`, each "<file>...</file>" text.
  void Links(const std::vector<std::string>& files) {
    std::string answer = "<links><set>";
    for (const std::string& file : files) answer += file;
    vault.On("/SILTMARSH/Utilities/GetLinks.asp").Answer(answer + "</set></links>");
  }
  // Without `download` the element is left out, and the file is got from vpath plus name. With it,
  // that path decides both the request and the local name: c.prt with /srv/P/c2.prt is requested
  // as /P/c2.prt and stored as c2.prt.
  static std::string Link(const std::string& guid, const std::string& vpath,
                          const std::string& name, const std::string& download = "") {
    return "<file><name>" + name + "</name><vpath>" + vpath + "</vpath><guid>" + guid +
           "</guid>" + (download.empty() ? "" : "<downloadVPath>" + download + "</downloadVPath>") +
           "</file>";
  }
  // The targets received since `before`.
  std::vector<std::string> TargetsSince(std::size_t before) {
    // Both iterators must come from one vector, so the list is taken once and then cut. `before`
    // must be a count read earlier in the same test.
    std::vector<std::string> targets = Targets();
    return {targets.begin() + before, targets.end()};
  }

  // Calls GetFile through one of its two overloads: `firstFace` picks the one with four arguments,
  // otherwise an empty scope is passed as the fifth. `local` goes in as bstrLocalFile and the same
  // variant is described afterwards, so a result shows whether the path was derived, kept or
  // cleared.
  Got Get(const std::string& path, std::int32_t options, const std::string& local = "",
          bool firstFace = false) {
    // The revision is a fixed text that appears in none of the requests the tests expect.
    UniqueVariant server(MakeBstrVariant(path)), localFile(MakeBstrVariant(local)),
        revision(MakeBstrVariant("B.7"));
    HRESULT hr;
    if (firstFace) {
      hr = object->GetFile(*server, localFile.get(), static_cast<EDownloadOptions>(options),
                           *revision);
    } else {
      UniqueVariant scope(MakeBstrVariant(""));
      hr = object->GetFile(*server, localFile.get(), static_cast<EDownloadOptions>(options),
                           *revision, *scope);
    }
    return {hr, DescribeVariant(*localFile)};
  }

  // Reads GetNextFile until it stops answering S_OK, as pairs of local path and GUID. Reading
  // moves through the list, so a test calls this once after the get it checks.
  std::vector<std::pair<std::string, std::string>> Listed() {
    std::vector<std::pair<std::string, std::string>> out;
    for (;;) {
      UniqueVariant path, guid;
      if (object->GetNextFile(path.get(), guid.get()) != S_OK) return out;
      out.emplace_back(Utf8FromBstr(path->bstrVal), Utf8FromBstr(guid->bstrVal));
    }
  }

  // Serves `name` in /P/ with `content`.
  void Serve(const std::string& name, const std::string& content) {
    vault.On("/P/" + name).Answer(content);
  }

  // Looks at the owner's write bit instead of opening the file, because root could open a
  // write-protected file too. A missing file counts as not writable, so a false result alone does
  // not prove that the copy exists.
  static bool Writable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0;
  }
  // The result of the read is not checked; a failed read shows up as text that differs from what
  // the test expects.
  static std::string Content(const std::string& path) {
    std::string data;
    ReadWholeFile(path, &data);
    return data;
  }

  // Lies one level below `folder`, so a scan of `folder` also finds a file that escaped from the
  // working folder by one "..".
  std::string work = folder + "/work";
};

// Options without a main step (FILEONLY alone among them) fail and say why,
// as a failed step does, instead of leaving the caller without an entry.
TEST_F(GetFileVault, RefusedOptionsSendNothing) {
  // Two kinds of refusal. GET_DIR and GET_SUB_DIRS are turned away in GetFileMethod before
  // GetFileCore runs, even beside a valid step, and record no error. Options without a step get as
  // far as RunChosenOperation, which reports them and fails.
  struct Case {
    std::int32_t options;
    HRESULT hr;
    bool explained;
  } cases[] = {
      {READONLY | GET_DIR, E_NOTIMPL, false},
      {CHECKOUT | GET_SUB_DIRS, E_NOTIMPL, false},
      {FILEONLY, E_FAIL, true},
      {LINKEDFILES | PROMPT_LINKEDFILES | NO_DOWNLOAD_PROGRESS, E_FAIL, true},
  };
  for (const Case& c : cases) {
    for (bool firstFace : {false, true}) {
      // A local path is passed in, so that VT_EMPTY proves the argument was cleared and not merely
      // left unfilled.
      Got got = Get("/srv/P/a.prt", c.options, "/given/a.prt", firstFace);
      EXPECT_EQ(got.hr, c.hr) << c.options;
      EXPECT_EQ(got.local, "VT_EMPTY");
      std::vector<std::pair<std::string, std::string>> errors = Errors();
      if (c.explained) {
        ASSERT_EQ(errors.size(), 1u) << c.options;
        EXPECT_THAT(errors[0].second, ::testing::HasSubstr("select no step"));
        EXPECT_THAT(errors[0].second, ::testing::HasSubstr(std::to_string(c.options)));
      } else {
        EXPECT_THAT(errors, IsEmpty()) << c.options;
      }
    }
  }
  // Checked once after all eight gets (four cases through two overloads), so locating the file
  // must not send a request either.
  EXPECT_THAT(Targets(), IsEmpty());
}

// The backslashes become forward slashes before the file is located, and the empty local path is
// filled in from the working folder: \srv\P\a.prt ends as work/a.prt.
TEST_F(GetFileVault, ReadOnlyDownloadsIntoTheDerivedPath) {
  Serve("a.prt", "abc");
  for (bool firstFace : {false, true}) {
    // Without this the second pass would find the copy of the first and compare it with the server
    // instead of downloading.
    std::filesystem::remove_all(work + "/a.prt");
    std::size_t before = Targets().size();
    Got got = Get("\\srv\\P\\a.prt", READONLY, "", firstFace);
    EXPECT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.local, Quoted(work + "/a.prt"));
    EXPECT_EQ(Content(work + "/a.prt"), "abc");
    EXPECT_FALSE(Writable(work + "/a.prt"));
    std::vector<std::string> targets = Targets();
    // The order matters: the properties and the editor question follow the download, since a
    // failed download must end the step before either.
    EXPECT_THAT(std::vector<std::string>(targets.begin() + before, targets.end()),
                ElementsAre("/P/a.prt", "/SILTMARSH/ui/getProps.asp?path=/P/&filename=a.prt",
                            "/SILTMARSH/ui/checkin.asp?path=/P/&filename=a.prt&action=AmiTheEditor"));
  }
}

// The request that compares an existing local copy with the server's; a get without a local copy
// does not send it.
constexpr const char* kStatusOfA =
    "/SILTMARSH/ui/fileStatus.asp?filename=a.prt&path=/P/&action=CRC";

// The requests of a read-only get of a file without local copy.
std::vector<std::string> ReadOnlyGet(const std::string& download, const std::string& folder,
                                     const std::string& name) {
  // `folder` is the path as the server's pages receive it, such as /P/, without the /srv in front.
  return {download, "/SILTMARSH/ui/getProps.asp?path=" + folder + "&filename=" + name,
          "/SILTMARSH/ui/checkin.asp?path=" + folder + "&filename=" + name + "&action=AmiTheEditor"};
}

TEST_F(GetFileVault, LinkedFilesAreGotReadOnly) {
  Serve("asm.asm", "assembly");
  Serve("b.prt", "bee");
  Serve("c2.prt", "sea");
  // The answer names {2} before {1} on purpose: the files are got in the order of their GUIDs, so
  // c2.prt is requested before b.prt.
  Links({Link("{2}", "/srv/P/", "b.prt"), Link("{1}", "/srv/P/", "c.prt", "/srv/P/c2.prt")});
  Got got = Get("/srv/P/asm.asm", READONLY | LINKEDFILES);
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_EQ(got.local, Quoted(work + "/asm.asm"));
  std::vector<std::string> expected = ReadOnlyGet("/P/asm.asm", "/P/", "asm.asm");
  expected.push_back("/SILTMARSH/Utilities/GetLinks.asp?file=/srv/P/asm.asm");
  for (const auto& part : {ReadOnlyGet("/P/c2.prt", "/P/", "c2.prt"),
                           ReadOnlyGet("/P/b.prt", "/P/", "b.prt")}) {
    expected.insert(expected.end(), part.begin(), part.end());
  }
  // Compares the whole sequence, so an extra or repeated request fails the test as much as a
  // missing one. The links are asked for after the assembly's own step is complete.
  EXPECT_EQ(Targets(), expected);
  EXPECT_THAT(Listed(), ElementsAre(std::make_pair(work + "/b.prt", "{2}"),
                                    std::make_pair(work + "/c2.prt", "{1}")));
  EXPECT_EQ(Content(work + "/c2.prt"), "sea");
  EXPECT_FALSE(Writable(work + "/b.prt"));
  EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(GetFileVault, LinksLeadingOutsideTheWorkingFolderWriteNothingThere) {
  Serve("asm.asm", "assembly");
  Serve("b.prt", "bee");
  // Answers whatever is not scripted with content, so that an accepted bad path would really write
  // a file instead of failing with an error from the vault.
  vault.Otherwise().Answer("planted");
  // Three ways out of the working folder: through the name, through the vpath and through the
  // download path. The fourth link is valid and comes last, which shows that a refused link does
  // not stop the ones after it.
  Links({Link("{1}", "/srv/P/", "../evil.prt"), Link("{2}", "/srv/../../", "evil.prt"),
         Link("{3}", "/srv/P/", "x", "/srv/P/../../evil.prt"), Link("{4}", "/srv/P/", "b.prt")});
  Got got = Get("/srv/P/asm.asm", READONLY | LINKEDFILES);
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_THAT(Listed(), ElementsAre(std::make_pair(work + "/b.prt", "{4}")));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename().string().find("evil"), std::string::npos)
        << entry.path();
  }
  // The scan above sees files below `folder` and no others. That no request names the file covers
  // the paths that climb higher, because nothing was fetched that could be written there.
  for (const std::string& target : Targets()) {
    EXPECT_EQ(target.find("evil"), std::string::npos) << target;
  }
  std::vector<std::pair<std::string, std::string>> errors = Errors();
  // One entry for each refused link; the valid one adds none.
  ASSERT_EQ(errors.size(), 3u);
  for (const auto& [number, text] : errors) EXPECT_EQ(text.rfind("ERROR: ", 0), 0u) << text;
}

TEST_F(GetFileVault, AFailedLinkedDownloadIsNeitherRememberedNorListed) {
  Serve("asm.asm", "assembly");
  Serve("c.prt", "sea");
  vault.On("/P/b.prt").WithStatus(404);
  // The failing file has the lower GUID, so it is tried first and c.prt proves that the loop goes
  // on.
  Links({Link("{1}", "/srv/P/", "b.prt"), Link("{2}", "/srv/P/", "c.prt")});
  Got got = Get("/srv/P/asm.asm", READONLY | LINKEDFILES);
  // GetFileCore does not pass on how the linked files fared; the caller learns of b.prt from the
  // error entry and from its absence in the list.
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_THAT(Listed(), ElementsAre(std::make_pair(work + "/c.prt", "{2}")));
  // A query about b.prt would mean that the get went on to its identity or its attributes after
  // the failed download.
  for (const std::string& target : Targets()) {
    EXPECT_EQ(target.find("filename=b.prt"), std::string::npos) << target;
  }
  std::vector<std::pair<std::string, std::string>> errors = Errors();
  ASSERT_EQ(errors.size(), 1u);  // why b.prt could not be got
  EXPECT_THAT(errors[0].second, ::testing::HasSubstr("/P/b.prt"));
  EXPECT_FALSE(FileExists(work + "/b.prt"));
}

TEST_F(GetFileVault, LinksThatCannotBeFetched) {
  Serve("asm.asm", "assembly");
  vault.On("/SILTMARSH/Utilities/GetLinks.asp").Answer("ERROR: links are down");
  // With LINKEDFILES alone a failed fetch of the links is ignored, and the assembly's own success
  // is the result.
  EXPECT_EQ(Get("/srv/P/asm.asm", READONLY | LINKEDFILES).hr, S_OK);
  EXPECT_THAT(Listed(), IsEmpty());
  // Makes the second get download again; with a copy in place it would ask for the file status,
  // which this test does not script.
  std::filesystem::remove(work + "/asm.asm");
  // CHECKOUT_LINKEDFILES is tested first in GetFileCore, so it wins when both are set, and there a
  // failed fetch ends the call with E_FAIL. The local path is cleared although the assembly itself
  // was downloaded.
  Got got = Get("/srv/P/asm.asm", READONLY | LINKEDFILES | CHECKOUT_LINKEDFILES);
  EXPECT_EQ(got.hr, E_FAIL);
  EXPECT_EQ(got.local, "VT_EMPTY");
  // Both gets failed to fetch the links, yet one entry is expected: the list does not add up over
  // the calls.
  EXPECT_THAT(Errors(), ElementsAre(std::make_pair("", "ERROR: links are down")));
}

// The local cache beside the component, with each file's own identity on the
// vault ("{asm.asm}", revision 3, ...). A copy that already exists differs
// from the server's, so a second link to it downloads it again.
class GetFileCacheVault : public GetFileVault {
 protected:
  void SetUp() override {
    GetFileVault::SetUp();
    RegisterComponentIn(folder + "/lib");
    vault.On("/SILTMARSH/ui/fileStatus.asp").Answer("0x00000001");
    for (const char* name : kNames) {
      // An identity per name makes a cache entry traceable to its file: asm.asm answers {asm.asm}.
      // The reference cache in the test works out the same GUID from the path.
      vault.On("/SILTMARSH/ui/getProps.asp")
          .WithQuery("filename", name)
          .Answer("GUID=" + Guid(name) + "!?!Rev=3");
    }
  }
  static std::string Guid(const std::string& name) { return "{" + name + "}"; }
  // A cache file holding `paths`, oldest first.
  static std::string CacheFile(const std::vector<std::string>& paths) {
    // The host, revision 1 and GUID {old} differ from what a get would learn, so an entry that the
    // get should have replaced but left alone shows in the comparison.
    std::string text = "<cache>";
    for (const std::string& path : paths) {
      text += "<file><host>old</host><physpath><![CDATA[" + path +
              "]]></physpath><revstring>1</revstring><guid>{old}</guid></file>";
    }
    return text + "</cache>";
  }
  // Takes the paths in file order, which is the order of age, oldest first. An entry with
  // <![CDATA[/pre/0]]> gives /pre/0.
  static std::vector<std::string> PathsIn(const std::string& cacheText) {
    std::vector<std::string> paths;
    const std::string open = "<physpath><![CDATA[";
    for (std::size_t at = cacheText.find(open); at != std::string::npos;
         at = cacheText.find(open, at)) {
      // Steps past the marker just found; otherwise the next search would find the same one again
      // and the loop would not end.
      at += open.size();
      paths.push_back(cacheText.substr(at, cacheText.find("]]>", at) - at));
    }
    return paths;
  }
  // A linked file in a test of this fixture must be in this list. Another name would get the
  // general identity {77}, while the reference expects the GUID made from the name.
  static constexpr const char* kNames[] = {"asm.asm", "b.prt", "c2.prt"};
  static constexpr const char* kParamsKey = "SOFTWARE\\Brenlow\\SILTMARSH\\Params";
};

// One get saves the cache once, yet leaves it as one save per copy did: the
// same entries in the same order, the same evictions. The reference cache
// gets the entries the get remembers with one SetEntry each, in the order
// the get remembers them.
TEST_F(GetFileCacheVault, ALinkedGetLeavesTheCacheAsOneSavePerCopyDid) {
  const std::string b = work + "/b.prt", c2 = work + "/c2.prt", assembly = work + "/asm.asm";
  // {1} is c2.prt, so it is got first and the cache learns the assembly, c2 and b in that order.
  const std::vector<std::string> twoLinks = {Link("{2}", "/srv/P/", "b.prt"),
                                             Link("{1}", "/srv/P/", "c.prt", "/srv/P/c2.prt")};
  // `after` follows from `before` and `remembered`: a path learnt again moves to the end, then the
  // oldest go until the maximum is kept. With a maximum of 4, three old entries and three new ones
  // make six, so /pre/0 and /pre/1 go. When the assembly is linked to itself, the order assembly,
  // b, assembly, c2 leaves b, assembly, c2.
  struct Case {
    const char* shape;
    std::vector<std::string> before;  // cached paths before the get, oldest first
    std::uint32_t maxEntries;         // 0: the default
    std::vector<std::string> links;   // empty: the links cannot be fetched
    const char* missing;              // a linked file the vault answers 404 for
    std::int32_t options;
    HRESULT hr;
    std::vector<std::string> remembered;  // in the order the get learns them
    std::vector<std::string> after;
  } cases[] = {
      {"two new links", {}, 0, twoLinks, "", READONLY | LINKEDFILES, S_OK,
       {assembly, c2, b}, {assembly, c2, b}},
      {"cached entries are replaced and become the newest", {"/pre/0", b, "/pre/1"}, 0, twoLinks,
       "", READONLY | LINKEDFILES, S_OK, {assembly, c2, b}, {"/pre/0", "/pre/1", assembly, c2, b}},
      {"a link to the assembly itself",
       {},
       0,
       {Link("{1}", "/srv/P/", "b.prt"), Link("{2}", "/srv/P/", "asm.asm"),
        Link("{3}", "/srv/P/", "c.prt", "/srv/P/c2.prt")},
       "",
       READONLY | LINKEDFILES,
       S_OK,
       {assembly, b, assembly, c2},
       {b, assembly, c2}},
      {"the oldest are evicted beyond the maximum", {"/pre/0", "/pre/1", "/pre/2"}, 4, twoLinks,
       "", READONLY | LINKEDFILES, S_OK, {assembly, c2, b}, {"/pre/2", assembly, c2, b}},
      {"a failed download is left out", {"/pre/0"}, 0, twoLinks, "c2.prt",
       READONLY | LINKEDFILES, S_OK, {assembly, b}, {"/pre/0", assembly, b}},
      {"a get failing after the assembly keeps its entry", {"/pre/0"}, 0, {}, "",
       READONLY | CHECKOUT_LINKEDFILES, E_FAIL, {assembly}, {"/pre/0", assembly}},
  };
  const std::string cachePath = folder + "/lib/smcache.xml";
  const std::string referenceFolder = folder + "/reference";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    // Each case starts without local copies, so what the get remembers does not depend on the case
    // before.
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    // Serves all names again, because an earlier case may have left one of them answering 404; the
    // line below then sets this case's failure.
    for (const char* name : kNames) Serve(name, name);
    if (*c.missing != '\0') vault.On("/P/" + std::string(c.missing)).WithStatus(404);
    if (c.links.empty()) {
      vault.On("/SILTMARSH/Utilities/GetLinks.asp").Answer("ERROR: links are down");
    } else {
      Links(c.links);
    }
    Registry reference = RegistryWithComponentIn(referenceFolder);
    // Both caches must work under the same limit. The 0 is written too, since the limit of 4 from
    // an earlier case would otherwise stay in force.
    for (Registry* registry : {&session().host.registry, &reference}) {
      ASSERT_TRUE(registry->WriteDword(HKEY_LOCAL_MACHINE, kParamsKey, "cacheEntries",
                                       c.maxEntries));
    }
    ASSERT_TRUE(WriteFileAtomically(cachePath, CacheFile(c.before)));
    ASSERT_TRUE(WriteFileAtomically(referenceFolder + "/smcache.xml", CacheFile(c.before)));
    object->workspace().localCache.reset();  // the next use reads the settings and the file anew

    EXPECT_EQ(Get("/srv/P/asm.asm", c.options).hr, c.hr);
    Errors();

    LocalCache one;
    ASSERT_EQ(one.Open(reference, &clock), S_OK);
    // Repeats are kept in this loop, as a second SetEntry for a path is what moves it to the end.
    // The revision 3 matches the scripted properties.
    for (const std::string& path : c.remembered) {
      std::string name = path.substr(path.rfind('/') + 1);
      ASSERT_EQ(one.SetEntry(path, Guid(name), "3", HostAndPort()), S_OK);
    }
    std::string got = Content(cachePath);
    // The paths are checked against the written list first, so that the reference cannot hide an
    // error the two caches share; the comparison of the whole text then covers the other fields.
    EXPECT_EQ(PathsIn(got), c.after);
    EXPECT_EQ(got, Content(referenceFolder + "/smcache.xml"));
  }
}

TEST_F(GetFileVault, AFailedReadOnlyDownloadLeavesTheCacheAlone) {
  vault.On("/P/a.prt").WithStatus(500);
  // LINKEDFILES is set to show that a failed main step returns before the links are asked for.
  Got got = Get("/srv/P/a.prt", READONLY | LINKEDFILES);
  EXPECT_EQ(got.hr, E_FAIL);
  EXPECT_EQ(got.local, "VT_EMPTY");
  EXPECT_THAT(Targets(), ElementsAre("/P/a.prt"));  // no property query, no links
}

TEST_F(GetFileVault, ReadOnlyKeepsAnUpToDateCopyAndStopsAtACancel) {
  std::string local = work + "/a.prt";
  ASSERT_TRUE(WriteFileAtomically(local, "abc", 0444));
  int error = 0;
  // The server answers with the checksum of the local file itself, so the comparison finds the
  // copy up to date.
  vault.On("/SILTMARSH/ui/fileStatus.asp").Answer(ChecksumText(FileChecksum(local, &error)));
  Links({Link("{1}", "/srv/P/", "b.prt")});
  Got got = Get("/srv/P/a.prt", READONLY);
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_EQ(got.local, Quoted(local));
  // Neither a download nor the editor question follows, because GetReadOnly returns before both
  // for an up-to-date copy.
  EXPECT_THAT(Targets(), ElementsAre(kStatusOfA, "/SILTMARSH/ui/getProps.asp?path=/P/&filename=a.prt"));
  EXPECT_FALSE(Writable(local));  // an up-to-date copy keeps its attributes

  // A writable copy that differs: the user cancels the overwrite question.
  std::filesystem::permissions(local, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  vault.On("/SILTMARSH/ui/fileStatus.asp").Answer("0x00000000");
  session().modeFlags = DIRECT_MODE;
  ui.buttonAnswers = {IDCANCEL};
  std::size_t before = Targets().size();
  // CHECKOUT_LINKEDFILES is set to show that a cancel ends the whole call: the comparison gives
  // S_FALSE, GetReadOnly marks its result final, and the links are not fetched although the result
  // is S_OK.
  got = Get("/srv/P/a.prt", READONLY | CHECKOUT_LINKEDFILES, local);
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_EQ(got.local, Quoted(local));
  EXPECT_EQ(ui.boxes.size(), 1u);
  EXPECT_THAT(TargetsSince(before),
              ElementsAre(kStatusOfA, "/SILTMARSH/ui/getProps.asp?path=/P/&filename=a.prt"));
  EXPECT_EQ(Content(local), "abc");
}

// The name a check-out is expected to send, with the same fallback when the computer has none.
std::string MachineName() {
  std::string name = ComputerName();
  return name.empty() ? "UNKNOWN" : name;
}

// Adds the answers a check-out needs. The general answer for checkout.asp accepts marks and undos
// alike until a test scripts the undo separately.
class CheckOutVault : public GetFileVault {
 protected:
  void SetUp() override {
    GetFileVault::SetUp();
    Serve("a.prt", "abc");
    Serve("b.prt", "bee");
    vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "editor").Answer("");
    vault.On("/SILTMARSH/ui/checkout.asp").Answer("S_OK");
  }
  // The location is the local path below `work`, so a match also proves that the path was derived
  // before the mark was sent, even when nothing is downloaded.
  std::string Mark(const std::string& name) {
    return "/SILTMARSH/ui/checkout.asp?path=/P/&filename=" + name +
           "&action=checkout&location=" + work + "/" + name + "&machineName=" + MachineName();
  }
};

constexpr const char* kPropertiesOfA = "/SILTMARSH/ui/getProps.asp?path=/P/&filename=a.prt";
constexpr const char* kUndoA = "/SILTMARSH/ui/checkout.asp?path=/P/&filename=a.prt&action=undo";

TEST_F(CheckOutVault, MarkOnlyWinsAndDownloadsNothing) {
  // MARKONLY is tested first in RunChosenOperation, so CHECKOUT and READONLY beside it have no
  // effect. The derived path is returned although no file exists there.
  Got got = Get("/srv/P/a.prt", MARKONLY | CHECKOUT | READONLY);
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_EQ(got.local, Quoted(work + "/a.prt"));
  EXPECT_THAT(Targets(), ElementsAre(Mark("a.prt")));
  EXPECT_FALSE(FileExists(work + "/a.prt"));
}

TEST_F(CheckOutVault, CheckOutGetsAWritableCopyAndItsLinkedFilesCheckedOut) {
  Links({Link("{1}", "/srv/P/", "b.prt")});
  Got got = Get("/srv/P/a.prt", CHECKOUT | LINKEDFILES | CHECKOUT_LINKEDFILES);
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_EQ(got.local, Quoted(work + "/a.prt"));
  // The file itself is marked before its download, while the linked file without a local copy is
  // downloaded first and marked afterwards.
  EXPECT_THAT(Targets(),
              ElementsAre("/SILTMARSH/ui/checkin.asp?path=/P/&filename=a.prt&action=editor",
                          Mark("a.prt"), "/P/a.prt", kPropertiesOfA,
                          "/SILTMARSH/Utilities/GetLinks.asp?file=/srv/P/a.prt", "/P/b.prt",
                          "/SILTMARSH/ui/getProps.asp?path=/P/&filename=b.prt", Mark("b.prt"),
                          "/SILTMARSH/ui/checkin.asp?path=/P/&filename=b.prt&action=AmiTheEditor"));
  EXPECT_TRUE(Writable(work + "/a.prt"));
  // Writable even though the vault still answers S_FALSE to the editor question about b.prt.
  EXPECT_TRUE(Writable(work + "/b.prt"));
  EXPECT_THAT(Listed(), ElementsAre(std::make_pair(work + "/b.prt", "{1}")));
}

TEST_F(CheckOutVault, ALinkedFileWhoseOverwriteIsCancelledStaysMarkedAndUnlisted) {
  ASSERT_TRUE(WriteFileAtomically(work + "/b.prt", "mine", 0644));
  vault.On("/SILTMARSH/ui/fileStatus.asp").Answer("0x00000000");
  session().modeFlags = DIRECT_MODE;
  ui.buttonAnswers = {IDCANCEL};
  Links({Link("{1}", "/srv/P/", "b.prt")});
  // MARKONLY keeps the main file from needing a copy, so the one scripted cancel goes to the
  // question about b.prt.
  Got got = Get("/srv/P/a.prt", MARKONLY | CHECKOUT_LINKEDFILES);
  EXPECT_EQ(got.hr, S_OK);
  // The mark on b.prt is sent before the comparison that leads to the question, and no undo
  // follows the cancel, so the file stays checked out while the user's own text is kept.
  EXPECT_THAT(Targets(),
              ElementsAre(Mark("a.prt"), "/SILTMARSH/Utilities/GetLinks.asp?file=/srv/P/a.prt",
                          "/SILTMARSH/ui/checkin.asp?path=/P/&filename=b.prt&action=AmiTheEditor",
                          Mark("b.prt"),
                          "/SILTMARSH/ui/fileStatus.asp?filename=b.prt&path=/P/&action=CRC",
                          "/SILTMARSH/ui/getProps.asp?path=/P/&filename=b.prt"));
  EXPECT_THAT(Listed(), IsEmpty());
  EXPECT_EQ(Content(work + "/b.prt"), "mine");
}

TEST_F(CheckOutVault, UndoGoesOnWhenRefusedAndTakesOnlyALocationInsideTheWorkingFolder) {
  // The first case shows that a refused undo still takes over a location inside the working
  // folder. In the second, /etc/a.prt lies outside, so the caller's own path stays. An accepted
  // undo expects the properties to be asked for twice, a refused one once.
  struct Case {
    const char* undoAnswer;
    std::string location;  // the server's CheckOutLocation
    std::string local;     // bstrLocalFile afterwards
    std::vector<std::string> requests;
  } cases[] = {
      {"ERROR: not checked out", work + "/old.prt", work + "/old.prt", {kUndoA, kPropertiesOfA}},
      {"S_OK", "/etc/a.prt", work + "/given.prt", {kUndoA, kPropertiesOfA, kPropertiesOfA}},
      {"S_OK", work + "/a.prt", work + "/a.prt", {kUndoA, kPropertiesOfA, kPropertiesOfA}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    vault.On("/SILTMARSH/ui/checkout.asp").WithQuery("action", "undo").Answer(c.undoAnswer);
    vault.On("/SILTMARSH/ui/getProps.asp").Answer("CheckOutLocation=" + c.location);
    std::size_t before = Targets().size();
    // The caller's path differs from the server's locations, so the result tells which of the two
    // was taken.
    Got got = Get("/srv/P/a.prt", UNDOCHECKOUT, work + "/given.prt");
    EXPECT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.local, Quoted(c.local));
    EXPECT_EQ(TargetsSince(before), c.requests);
    Errors();
  }
}

}  // namespace
}  // namespace dovetail
