// crash_rounds: kills a writer of the component's shared files with SIGKILL at
// random points, round after round, and checks what it leaves:
//   cache       local cache saves: the cache parses and holds every entry
//               whose save had finished; no temporary file is left once the
//               next writer has held the lock
//   properties  property stores into a document: the document opens, its
//               "Rev" is the last stored value or the one in flight, its
//               other stream is byte for byte as it was; no copy is left once
//               the next store has run
//   download    downloads over a good copy: the copy is byte for byte the old
//               version or the new one, never anything else; no partial copy
//               is left once the next download has run
// The writer runs in a process of its own and reports each finished write on
// a pipe; the killer waits for a random number of reports (no clock involved),
// so the kill lands somewhere inside the next write.
//   crash_rounds [--rounds N] [--seed S] [--only KIND]     (N = 100 by default)
// Exits 0 iff every check of every round held.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "core/interfaces.h"
#include "docprops/document_properties.h"
#include "docprops/property_conversion.h"
#include "docprops/testing/gsf_reader.h"
#include "platform/clock.h"
#include "platform/registry/registry.h"
#include "testing/component_registry.h"
#include "testing/scripted_vault.h"
#include "transfer/curl/curl_transfer_client.h"
#include "workspace/local_cache.h"

namespace dovetail {
namespace {

namespace fs = std::filesystem;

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

// ---- the killer -------------------------------------------------------------

// Starts this program as a writer (a fresh process: the killer has threads),
// lets it finish `writes` writes, kills it, and returns how many it finished.
int RunAndKill(const std::string& self, std::vector<std::string> args, int writes) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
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
  int finished = 0;
  char done;
  while (finished < writes && ::read(pipeFds[0], &done, 1) == 1) ++finished;
  ::kill(pid, SIGKILL);
  // Writes finished between the last read and the kill count too.
  while (::read(pipeFds[0], &done, 1) == 1) ++finished;
  ::close(pipeFds[0]);
  ::waitpid(pid, nullptr, 0);
  return finished;
}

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
};

void CacheRounds(const std::string& self, const std::string& dir, int rounds, std::mt19937& random,
                 Tally* tally) {
  fs::create_directories(dir);
  Registry registry = RegistryWithComponentIn(dir);
  int next = 0;
  for (int round = 0; round < rounds; ++round) {
    int wanted = 1 + static_cast<int>(random() % 3);
    int finished = RunAndKill(self, {"cache", dir, std::to_string(next)}, wanted);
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
    int finished = RunAndKill(self, {"properties", document, std::to_string(next)}, wanted);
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
  std::string version[2] = {std::string(3 << 20, 'a'), std::string((3 << 20) + 17, 'b')};
  std::string local = dir + "/part.prt";
  testing::WriteFile(dir + "/old.bin", version[0]);
  testing::WriteFile(dir + "/new.bin", version[1]);
  testing::WriteFile(local, version[0]);
  ScriptedVault vault;
  vault.On("/vault/part.prt").AnswerFile(dir + "/new.bin");
  vault.Start();
  for (int round = 0; round < rounds; ++round) {
    testing::WriteFile(local, version[0]);
    int wanted = static_cast<int>(random() % 2);
    RunAndKill(self, {"download", vault.Url() + "/vault/part.prt", local}, wanted);
    std::string now = testing::ReadFile(local);
    if (now != version[0] && now != version[1]) {
      tally->Fail("download", round, "the local copy is neither version");
    }
  }
  // The next download clears what the killed ones left.
  ComPtr<TransferClient> client;
  CreateCurlTransferClient(IID_TransferClient, client.OutVoid());
  UniqueBstr url(vault.Url() + "/vault/part.prt"), path(local);
  if (client->BeginDownload(url.get(), path.get()) != S_OK || client->EndDownload() != S_OK) {
    tally->Fail("download", rounds, "the last download fails");
  }
  vault.Stop();
  if (TemporariesBeside(local) != 0) {
    tally->Fail("download", rounds, "partial copies are left beside the file");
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
  std::mt19937 random(seed);
  Tally tally;
  if (only.empty() || only == "cache") CacheRounds(self, dir + "/cache", rounds, random, &tally);
  if (only.empty() || only == "properties") {
    PropertyRounds(self, dir + "/properties", rounds, random, &tally);
  }
  if (only.empty() || only == "download") {
    DownloadRounds(self, dir + "/download", rounds, random, &tally);
  }
  fs::remove_all(dir);
  std::cout << tally.rounds << " rounds, " << tally.failures << " failures\n";
  return tally.failures == 0 ? 0 : 1;
}
