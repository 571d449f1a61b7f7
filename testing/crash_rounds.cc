// crash_rounds: kills a writer of the component's shared files with SIGKILL at
// random points, round after round, and checks what it leaves:
//   cache       local cache saves: the cache parses and holds every entry
//               whose save had finished; no temporary file is left once the
//               next writer has held the lock
//   properties  property stores into a document: the document opens, its
//               "Rev" is the last stored value or the one in flight, its
//               other stream is byte for byte as it was; no copy is left once
//               the next store has run
//   download    downloads over a good copy, by the transfer client and by
//               the component's download engine in turn: the copy is byte
//               for byte the old version or the new one, never anything
//               else; nothing but the copy is left once the next download of
//               each kind has run
//   checkin     check-ins of a file and of a small folder through the
//               component: every local file keeps its bytes, and its mode is
//               the old one or the read-only mode of a finished check-in; the
//               cache and the registry store parse, and the cache keeps the
//               file's entry once a check-in of it has finished; nothing is
//               left beside the local files or the cache once the next
//               check-in has run
// The writer runs in a process of its own and reports each finished write on
// a pipe; the killer waits for a random number of reports, of requests to
// reach the vault, or of changes to the local files as inotify reports them
// (no clock involved), so the kill lands inside the next write, request or
// change.
//   crash_rounds [--rounds N] [--seed S] [--only KIND]     (N = 100 by default)
// Exits 0 iff every check of every round held.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "checkin/testing/checkin_script.h"
#include "checkout/download_engine.h"
#include "core/interfaces.h"
#include "com/source_control.h"
#include "docprops/document_properties.h"
#include "docprops/property_conversion.h"
#include "docprops/testing/gsf_reader.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/registry/registry.h"
#include "platform/unique_fd.h"
#include "platform/ui/user_interface.h"
#include "testing/component_registry.h"
#include "testing/scripted_vault.h"
#include "transfer/curl/curl_transfer_client.h"
#include "workspace/local_cache.h"

namespace dovetail {
namespace {

namespace fs = std::filesystem;

// ---- the component, as writers and the killer use it -----------------------

// Makes the registry store in `folder` for component processes: the real
// transfer client, and the local cache beside a component file in `folder`.
void RegisterComponentIn(const std::string& folder) {
  Registry registry = RegistryWithComponentIn(folder);
  registry.WriteText(HKEY_CLASSES_ROOT,
                     "CLSID\\" + FormatGuid(CLSID_TransferClient) + "\\InprocServer32", "",
                     DOVETAIL_TRANSFER_LIBRARY);
}

// Has the vault's configuration page name the vault itself as server "srv"
// (code directory "SILTMARSH"), so that "/srv/Docs/x" is the vault's "/Docs/x".
void AnnounceItself(ScriptedVault& vault) {
  vault.On("/RorUvaradud/GetConfig.asp")
      .Answer("net?x?|srv?127.0.0.1:" + std::to_string(vault.Port()) + "?SILTMARSH?server|");
}

// A SourceControl on the registry store in `folder`, connected headless to `url`.
class ComponentSession {
 public:
  ComponentSession(const std::string& folder, const std::string& url)
      : object_(new SourceControl(HostServices{ui_.get(), Registry::InFolder(folder),
                                               Clock::Real()})) {
    UniqueVariant address(MakeBstrVariant(url));
    connected_ = object_->Init(HEADLESS, *address) == S_OK;
  }
  ~ComponentSession() { object_->Release(); }
  ComponentSession(const ComponentSession&) = delete;
  ComponentSession& operator=(const ComponentSession&) = delete;

  bool connected() const { return connected_; }
  SessionState& session() { return object_->session(); }

  // Downloads the vault's "/Docs/part.prt" to `local` through the download engine.
  bool Download(const std::string& local) {
    std::string path = local;
    return DownloadFile(session(), LocateFile(session(), "/srv/Docs/", "part.prt"), &path, false) == S_OK;
  }
  // CHECKIN of `local` (a file, or a folder with DIRECTORY) into "/srv/Docs/".
  bool CheckIn(const std::string& local, int options) {
    UniqueVariant l(MakeBstrVariant(local)), s(MakeBstrVariant("/srv/Docs/")), none;
    return object_->CHECKIN(*l, *s, *none, static_cast<EUploadOptions>(options), *none, *none) ==
           S_OK;
  }

 private:
  std::unique_ptr<UserInterface> ui_ = NewHeadlessUserInterface();
  SourceControl* object_;
  bool connected_ = false;
};

// ---- the writers, each run in a child process until it is killed ----------

void Acknowledge(int fd) {
  char done = 1;
  if (::write(fd, &done, 1) != 1) std::_Exit(3);
}

std::string CachePath(int i) { return "/home/u/parts/part" + std::to_string(i) + ".prt"; }

[[noreturn]] void WriteCache(const std::string& dir, int first, int ack) {
  Registry registry = RegistryWithComponentIn(dir);
  LocalCache cache;
  if (FAILED(cache.Open(registry, Clock::Real()))) std::_Exit(2);
  for (int i = first;; ++i) {
    if (cache.SetEntry(CachePath(i), "{" + std::to_string(i) + "}", "A." + std::to_string(i),
                       "vault") != S_OK) {
      std::_Exit(2);
    }
    Acknowledge(ack);
  }
}

std::string Revision(int i) { return "R" + std::to_string(i); }

[[noreturn]] void WriteProperties(const std::string& document, int first, int ack) {
  for (int i = first;; ++i) {
    UniqueVariant value(MakeBstrVariant(Revision(i)));
    UniquePropVariant stored;
    ToPropVariant(stored.get(), value.operator->());
    PropertySpec rev;
    rev.SetName("Rev");
    DocumentProperties doc;
    if (doc.Open(document, true) != S_OK || doc.Queue(rev, *stored) != S_OK ||
        doc.Close() != S_OK) {
      std::_Exit(2);
    }
    Acknowledge(ack);
  }
}

[[noreturn]] void Download(const std::string& url, const std::string& local, int ack) {
  ComPtr<TransferClient> client;
  CreateCurlTransferClient(IID_TransferClient, client.OutVoid());
  for (;;) {
    UniqueBstr wideUrl(url), widePath(local);
    if (client->BeginDownload(wideUrl.get(), widePath.get()) != S_OK ||
        client->EndDownload() != S_OK) {
      std::_Exit(2);
    }
    Acknowledge(ack);
  }
}

[[noreturn]] void DownloadThroughEngine(const std::string& registryFolder, const std::string& url,
                                       const std::string& local, int ack) {
  ComponentSession component(registryFolder, url);
  if (!component.connected()) std::_Exit(2);
  for (;;) {
    if (!component.Download(local)) std::_Exit(2);
    Acknowledge(ack);
  }
}

// The check-ins the writer runs in turn: the file as a new file (its name is
// free on the vault), the folder as new files, the file as a new revision
// kept checked out.
struct CheckInStep {
  bool folder;
  int options;
};
constexpr CheckInStep kCheckInSteps[] = {
    {false, CHECKINADD}, {true, ADDFILE | DIRECTORY}, {false, CHECKIN | KEEPCHECKEDOUT}};

[[noreturn]] void CheckInFiles(const std::string& registryFolder, const std::string& url,
                               const std::string& work, int ack) {
  ComponentSession component(registryFolder, url);
  if (!component.connected()) std::_Exit(2);
  for (;;) {
    for (const CheckInStep& step : kCheckInSteps) {
      if (!component.CheckIn(work + (step.folder ? "/asm" : "/part.prt"), step.options)) {
        std::_Exit(2);
      }
      Acknowledge(ack);
    }
  }
}

// ---- the killer -------------------------------------------------------------

// What became of a writer: the writes it finished, and whether it was still
// running when it was killed (a writer that gave up on its own proves nothing).
struct WriterRun {
  int finished = 0;
  bool killed = false;
};

// Starts this program as a writer (a fresh process: the killer has threads),
// lets it finish `writes` writes, waits for `killPoint` (when given), kills
// the writer and says what became of it.
WriterRun RunAndKill(const std::string& self, std::vector<std::string> args, int writes,
                     const std::function<void()>& killPoint = {}) {
  WriterRun run;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return run;
  args.insert(args.begin(), {self, "--writer", std::to_string(pipeFds[1])});
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(self.c_str(), argv.data());
    std::_Exit(127);
  }
  ::close(pipeFds[1]);
  char done;
  while (run.finished < writes && ::read(pipeFds[0], &done, 1) == 1) ++run.finished;
  if (killPoint) killPoint();
  ::kill(pid, SIGKILL);
  // Writes finished between the last read and the kill count too.
  while (::read(pipeFds[0], &done, 1) == 1) ++run.finished;
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  return run;
}

// A kill point: the moment the vault has received `more` requests beyond
// those it had when the point was made.
std::function<void()> AfterRequests(const ScriptedVault& vault, int more) {
  std::size_t target = vault.Targets().size() + static_cast<std::size_t>(more);
  return [&vault, target] { vault.WaitForRequests(target); };
}

// A kill point: the `count`th change (a file created, written, renamed,
// removed or given another mode, or opened) that inotify reports in the
// folders watched since this was made. Gives up after 10 s without one.
class FileChanges {
 public:
  explicit FileChanges(const std::vector<std::string>& folders)
      : fd_(::inotify_init1(IN_CLOEXEC)) {
    for (const std::string& folder : folders) {
      ::inotify_add_watch(fd_.get(), folder.c_str(),
                          IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVE | IN_DELETE | IN_OPEN |
                              IN_CLOSE_WRITE);
    }
  }

  std::function<void()> After(int count) {
    return [this, count] {
      alignas(inotify_event) char buffer[4096];
      for (int seen = 0; seen < count;) {
        pollfd ready{fd_.get(), POLLIN, 0};
        if (::poll(&ready, 1, 10000) != 1) return;
        ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n && seen < count; ++seen) {
          at += static_cast<ssize_t>(sizeof(inotify_event) +
                                     reinterpret_cast<inotify_event*>(buffer + at)->len);
        }
      }
    };
  }

 private:
  UniqueFd fd_;
};

int TemporariesBeside(const std::string& path) {
  int count = 0;
  std::string base = fs::path(path).filename().string();
  for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
    std::string name = entry.path().filename().string();
    if (name.size() == base.size() + 7 && name.rfind(base + ".", 0) == 0) ++count;
  }
  return count;
}

struct Tally {
  int rounds = 0;
  int failures = 0;
  void Fail(const std::string& kind, int round, const std::string& why) {
    ++failures;
    std::cerr << kind << " round " << round << ": " << why << "\n";
  }
  // Counts a writer that ended before its kill as a failure of the round.
  void CheckKilled(const std::string& kind, int round, const WriterRun& run) {
    if (!run.killed) Fail(kind, round, "the writer failed before it was killed");
  }
};

// The regular files below `folder`, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += " " + name;
  return text;
}

void CacheRounds(const std::string& self, const std::string& dir, int rounds, std::mt19937& random,
                 Tally* tally) {
  fs::create_directories(dir);
  Registry registry = RegistryWithComponentIn(dir);
  int next = 0;
  for (int round = 0; round < rounds; ++round) {
    int wanted = 1 + static_cast<int>(random() % 3);
    WriterRun run = RunAndKill(self, {"cache", dir, std::to_string(next)}, wanted);
    tally->CheckKilled("cache", round, run);
    int finished = run.finished;
    LocalCache cache;
    if (cache.Open(registry, Clock::Real()) != S_OK) {
      tally->Fail("cache", round, "the cache does not parse");
    }
    for (int i = next; i < next + finished; ++i) {
      std::string guid;
      if (cache.GetAttribute(CachePath(i), "guid", &guid) != S_OK ||
          guid != "{" + std::to_string(i) + "}") {
        tally->Fail("cache", round, "a finished save is missing: " + CachePath(i));
      }
    }
    next += finished + 1;
  }
  // One more writer that holds the lock clears what the last kill left.
  LocalCache last;
  if (last.Open(registry, Clock::Real()) != S_OK || last.SetEntry("/last", "{x}", "A", "v") != S_OK) {
    tally->Fail("cache", rounds, "the last save fails");
  }
  if (TemporariesBeside(dir + "/smcache.xml") != 0) {
    tally->Fail("cache", rounds, "temporary files are left beside the cache");
  }
  tally->rounds += rounds;
}

void PropertyRounds(const std::string& self, const std::string& dir, int rounds,
                    std::mt19937& random, Tally* tally) {
  fs::create_directories(dir);
  std::string document = dir + "/part.doc";
  std::string contents(4 << 20, '\0');
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 31 % 253);
  if (!testing::WriteCompoundFile(document, {{"Contents", contents}})) {
    tally->Fail("properties", 0, "cannot make the document");
    return;
  }
  int next = 0;
  std::string lastStored;
  for (int round = 0; round < rounds; ++round) {
    int wanted = 1 + static_cast<int>(random() % 2);
    WriterRun run = RunAndKill(self, {"properties", document, std::to_string(next)}, wanted);
    tally->CheckKilled("properties", round, run);
    int finished = run.finished;
    DocumentProperties doc;
    std::string rev;
    if (doc.Open(document, false) != S_OK) {
      tally->Fail("properties", round, "the document does not open");
    } else {
      rev = doc.ReadText("Rev");
      doc.Close();
    }
    std::string stored = finished > 0 ? Revision(next + finished - 1) : lastStored;
    if (rev != stored && rev != Revision(next + finished)) {
      tally->Fail("properties", round, "Rev is \"" + rev + "\", stored was \"" + stored + "\"");
    }
    if (testing::CompoundFileContents(document)["Contents"] != contents) {
      tally->Fail("properties", round, "the document's other stream changed");
    }
    lastStored = rev;
    next += finished + 1;
  }
  DocumentProperties doc;
  UniqueVariant value(MakeBstrVariant("final"));
  UniquePropVariant stored;
  ToPropVariant(stored.get(), value.operator->());
  PropertySpec key;
  key.SetName("Rev");
  if (doc.Open(document, true) != S_OK || doc.Queue(key, *stored) != S_OK || doc.Close() != S_OK) {
    tally->Fail("properties", rounds, "the last store fails");
  }
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) files += entry.is_regular_file() ? 1 : 0;
  if (files != 1) tally->Fail("properties", rounds, "copies are left beside the document");
  tally->rounds += rounds;
}

void DownloadRounds(const std::string& self, const std::string& dir, int rounds,
                    std::mt19937& random, Tally* tally) {
  fs::create_directories(dir);
  RegisterComponentIn(dir + "/registry");
  std::string work = dir + "/work";
  fs::create_directories(work);
  std::string version[2] = {std::string(3 << 20, 'a'), std::string((3 << 20) + 17, 'b')};
  std::string local = work + "/part.prt";
  testing::WriteFile(dir + "/new.bin", version[1]);
  ScriptedVault vault;
  vault.On("/vault/part.prt").AnswerFile(dir + "/new.bin");
  vault.On("/Docs/part.prt").AnswerFile(dir + "/new.bin");
  vault.Start();
  AnnounceItself(vault);
  for (int round = 0; round < rounds; ++round) {
    testing::WriteFile(local, version[0]);
    // Even rounds kill the transfer client, odd ones the download engine
    // around it: during its connection or one of its first two downloads,
    // or at one of the first changes of its first download beside the copy.
    FileChanges changes({work});
    WriterRun run =
        round % 2 == 0
            ? RunAndKill(self, {"download", vault.Url() + "/vault/part.prt", local},
                         static_cast<int>(random() % 2))
            : RunAndKill(self, {"engine", dir + "/registry", vault.Url(), local}, 0,
                         round % 4 == 1 ? AfterRequests(vault, 1 + static_cast<int>(random() % 3))
                                        : changes.After(1 + static_cast<int>(random() % 8)));
    tally->CheckKilled("download", round, run);
    std::string now = testing::ReadFile(local);
    if (now != version[0] && now != version[1]) {
      tally->Fail("download", round, "the local copy is neither version");
    }
  }
  // The next download of each kind clears what the killed ones left.
  ComPtr<TransferClient> client;
  CreateCurlTransferClient(IID_TransferClient, client.OutVoid());
  UniqueBstr url(vault.Url() + "/vault/part.prt"), path(local);
  if (client->BeginDownload(url.get(), path.get()) != S_OK || client->EndDownload() != S_OK) {
    tally->Fail("download", rounds, "the last download by the client fails");
  }
  {
    ComponentSession component(dir + "/registry", vault.Url());
    if (!component.Download(local) || testing::ReadFile(local) != version[1]) {
      tally->Fail("download", rounds, "the last download by the engine fails");
    }
  }
  vault.Stop();
  if (FilesBelow(work) != std::vector<std::string>{"part.prt"}) {
    tally->Fail("download", rounds, "copies are left beside the file:" + Listed(FilesBelow(work)));
  }
  tally->rounds += rounds;
}

// The files checked in: one file, and a folder of a few small ones (and a
// document, made beside them).
std::map<std::string, std::string> CheckInFixture() {
  std::map<std::string, std::string> files;
  std::string large(1 << 20, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  files["part.prt"] = large;
  for (int i = 0; i < 4; ++i) {
    files["asm/sub" + std::to_string(i) + ".prt"] = std::string(2000 + 9000 * i, 'a' + i);
  }
  return files;
}

// About the number of local changes of the writer's connection and first
// cycle of check-ins.
constexpr int kChanges = 60;

void CheckInRounds(const std::string& self, const std::string& dir, int rounds,
                   std::mt19937& random, Tally* tally) {
  std::string registryFolder = dir + "/registry", work = dir + "/work";
  fs::create_directories(work + "/asm");
  RegisterComponentIn(registryFolder);
  std::map<std::string, std::string> files = CheckInFixture();
  for (const auto& [name, bytes] : files) testing::WriteFile(work + "/" + name, bytes);
  // A document, which a check-in opens to read its properties.
  if (!testing::WriteCompoundFile(work + "/asm/doc.bwd", {{"Contents", files["part.prt"]}})) {
    tally->Fail("checkin", 0, "cannot make the document");
    return;
  }
  files["asm/doc.bwd"] = testing::ReadFile(work + "/asm/doc.bwd");
  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file.first);

  ScriptedVault vault;
  ScriptCheckIns(vault);
  vault.Start();
  AnnounceItself(vault);

  Registry registry = Registry::InFolder(registryFolder);
  std::string cached = work + "/part.prt";
  bool fileCheckedIn = false;
  for (int round = 0; round < rounds; ++round) {
    for (const std::string& name : names) fs::permissions(work + "/" + name, fs::perms(0644));
    // The kill lands while the vault answers one of the requests of the
    // connection and the first check-ins (even rounds), or while the writer
    // changes one of the local files or the cache (odd rounds).
    FileChanges changes({work, work + "/asm", registryFolder});
    WriterRun run = RunAndKill(self, {"checkin", registryFolder, vault.Url(), work}, 0,
                               round % 2 == 0
                                   ? AfterRequests(vault, 1 + static_cast<int>(random() % 48))
                                   : changes.After(1 + static_cast<int>(random() % kChanges)));
    tally->CheckKilled("checkin", round, run);
    fileCheckedIn = fileCheckedIn || run.finished > 0;
    for (const std::string& name : names) {
      std::string path = work + "/" + name;
      if (testing::ReadFile(path) != files[name]) {
        tally->Fail("checkin", round, name + " changed");
      }
      fs::perms mode = fs::status(path).permissions();
      if (mode != fs::perms(0644) && mode != fs::perms(0444)) {
        tally->Fail("checkin", round, name + " has another mode");
      }
    }
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      if (!registry.RootFileError(root).empty()) {
        tally->Fail("checkin", round, "the registry store does not parse");
      }
    }
    LocalCache cache;
    std::string guid;
    if (cache.Open(registry, Clock::Real()) != S_OK) {
      tally->Fail("checkin", round, "the cache does not parse");
    } else if (fileCheckedIn && (cache.GetAttribute(cached, "guid", &guid) != S_OK || guid != "{G1}")) {
      tally->Fail("checkin", round, "the cache lost the entry of a finished check-in");
    }
    // The vault keeps large bodies in files of its own.
    for (const RecordedRequest& request : vault.Requests()) {
      if (!request.bodyFile.empty()) fs::remove(request.bodyFile);
    }
  }
  // The next check-ins clear what the killed ones left.
  {
    ComponentSession component(registryFolder, vault.Url());
    for (const CheckInStep& step : kCheckInSteps) {
      if (!component.CheckIn(work + (step.folder ? "/asm" : "/part.prt"), step.options)) {
        tally->Fail("checkin", rounds, "the last check-ins fail");
      }
    }
  }
  vault.Stop();
  if (FilesBelow(work) != names) {
    tally->Fail("checkin", rounds, "files are left beside the local files:" +
                                       Listed(FilesBelow(work)));
  }
  if (TemporariesBeside(registryFolder + "/smcache.xml") != 0) {
    tally->Fail("checkin", rounds, "temporary files are left beside the cache");
  }
  tally->rounds += rounds;
}

}  // namespace
}  // namespace dovetail

int main(int argc, char** argv) {
  using namespace dovetail;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--writer") {
    int ack = std::atoi(args[1].c_str());
    if (args.size() == 5 && args[2] == "cache") WriteCache(args[3], std::atoi(args[4].c_str()), ack);
    if (args.size() == 5 && args[2] == "properties") {
      WriteProperties(args[3], std::atoi(args[4].c_str()), ack);
    }
    if (args.size() == 5 && args[2] == "download") Download(args[3], args[4], ack);
    if (args.size() == 6 && args[2] == "engine") {
      DownloadThroughEngine(args[3], args[4], args[5], ack);
    }
    if (args.size() == 6 && args[2] == "checkin") CheckInFiles(args[3], args[4], args[5], ack);
    return 2;
  }
  int rounds = 100;
  unsigned seed = 1;
  std::string only;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--rounds") rounds = std::atoi(args[i + 1].c_str());
    if (args[i] == "--seed") seed = static_cast<unsigned>(std::atoi(args[i + 1].c_str()));
    if (args[i] == "--only") only = args[i + 1];
  }
  std::string self = fs::canonical("/proc/self/exe").string();
  std::string dir = testing::NewTempFolder();
  // The component's error log goes to the run's folder too.
  setenv("TMP", dir.c_str(), 1);
  std::mt19937 random(seed);
  Tally tally;
  if (only.empty() || only == "cache") CacheRounds(self, dir + "/cache", rounds, random, &tally);
  if (only.empty() || only == "properties") {
    PropertyRounds(self, dir + "/properties", rounds, random, &tally);
  }
  if (only.empty() || only == "download") {
    DownloadRounds(self, dir + "/download", rounds, random, &tally);
  }
  if (only.empty() || only == "checkin") CheckInRounds(self, dir + "/checkin", rounds, random, &tally);
  fs::remove_all(dir);
  std::cout << tally.rounds << " rounds, " << tally.failures << " failures\n";
  return tally.failures == 0 ? 0 : 1;
}
