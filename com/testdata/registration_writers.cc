// Many processes registering and unregistering at once, watched by readers:
//   registration_writers PROCESSES COUNT [READERS [KILLS]]
// forks PROCESSES writers that each, COUNT times, register SourceControl and
// two companion classes for the user and remove them again (the register and
// unregister commands' path) in one fresh temporary store, and READERS readers
// (2 unless given) that, until the writers are done, take the classes file as
// it stands and check that each of the three registrations is either whole or
// absent. Prints the failed calls, the reads that saw part of a registration
// (and, to show the readers watched it happen, those that saw it whole) and
// what is left at the end. Then, KILLS times (none unless given), starts one
// more writer, kills it with SIGKILL after a few changes of the classes file,
// and checks the file the same way. Exits 0 only when no call failed, no read
// saw part of a registration and nothing was left.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "com/registration.h"
#include "core/interfaces.h"
#include "core/progress_window.h"
#include "platform/files.h"
#include "platform/registry/reg_file.h"
#include "platform/ui/terminal_progress.h"
#include "transfer/transfer_client.h"

namespace {

using namespace dovetail;

constexpr const char* kLibrary = "/usr/lib/dovetail/libdovetail.so";
constexpr CompanionClass kTransfer{CLSID_TransferClient, "", "transfer client"};
constexpr CompanionClass kProgress{CLSID_TerminalProgress, kProgressWindowProgId, "progress"};

std::vector<std::vector<RegistryChange>> Registrations() {
  return {SourceControlRegistration(kLibrary), CompanionRegistration(kTransfer, kLibrary),
          CompanionRegistration(kProgress, kLibrary)};
}

// Registers and unregisters COUNT times; the exit status counts the failed calls (at most 100).
int Write(const Registry& registry, int writer, int count) {
  int failed = 0;
  auto check = [&](HRESULT hr, int round, const char* what) {
    if (hr == S_OK) return;
    std::fprintf(stderr, "writer %d, round %d: %s returned 0x%08x\n", writer, round, what,
                 static_cast<unsigned>(hr));
    ++failed;
  };
  const RegistrationScope user = RegistrationScope::kUser;
  for (int i = 0; i < count; ++i) {
    check(RegisterSourceControl(registry, user, kLibrary), i, "register SourceControl");
    check(RegisterCompanionClass(registry, user, kTransfer, kLibrary), i, "register transfer");
    check(RegisterCompanionClass(registry, user, kProgress, kLibrary), i, "register progress");
    check(UnregisterSourceControl(registry, user), i, "unregister SourceControl");
    check(UnregisterCompanionClass(registry, user, kTransfer), i, "unregister transfer");
    check(UnregisterCompanionClass(registry, user, kProgress), i, "unregister progress");
  }
  return failed < 100 ? failed : 100;
}

// How many of `changes` the tree holds.
std::size_t PresentIn(const RegKey& tree, const std::vector<RegistryChange>& changes) {
  std::size_t present = 0;
  for (const RegistryChange& change : changes) {
    const RegKey* key = &tree;
    std::string_view path = change.key;
    while (key != nullptr && !path.empty()) {
      std::size_t slash = path.find('\\');
      key = key->FindSubkey(path.substr(0, slash));
      path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    if (key == nullptr) continue;
    const RegValue* value = key->FindValue(change.name);
    if (change.kind == RegistryChange::kCreateKey ||
        (value != nullptr && !value->isDword && value->text == change.value)) {
      ++present;
    }
  }
  return present;
}

struct Seen {
  int reads = 0;
  int partial = 0;  // reads that saw part of a registration
  int whole = 0;    // reads that saw all of SourceControl's registration
};

// Counts what one read of the classes file saw.
void Check(const std::string& text, Seen* seen) {
  ++seen->reads;
  RegKey tree("HKEY_CLASSES_ROOT");
  std::string error;
  bool partial = !ParseRegFile(text, "HKEY_CLASSES_ROOT", &tree, &error);
  std::vector<std::vector<RegistryChange>> registrations = Registrations();
  for (std::size_t i = 0; i < registrations.size() && !partial; ++i) {
    std::size_t present = PresentIn(tree, registrations[i]);
    partial = present != 0 && present != registrations[i].size();
    if (i == 0 && present == registrations[i].size()) ++seen->whole;
  }
  if (!partial) return;
  if (++seen->partial <= 3) {
    std::fprintf(stderr, "read %d: %s\n", seen->reads,
                 error.empty() ? "a partial registration" : error.c_str());
  }
}

// Reads the classes file until `done` reaches its end.
Seen Read(const std::string& file, int done) {
  Seen seen;
  for (;;) {
    std::string text;
    if (ReadWholeFile(file, &text)) Check(text, &seen);
    pollfd end{done, POLLIN, 0};
    if (::poll(&end, 1, 0) > 0) return seen;
  }
}

// Kills a writer after 1 to 6 changes of the classes file, `kills` times;
// returns how many times it left part of a registration, plus one when the
// store then no longer takes a registration (a lock left held, say).
int KillWriters(const Registry& registry, int kills) {
  const std::string file = registry.RootFile(HKEY_CLASSES_ROOT);
  Seen seen;
  for (int k = 0; k < kills; ++k) {
    pid_t pid = ::fork();
    if (pid < 0) return kills;
    if (pid == 0) ::_exit(Write(registry, k, 1'000'000));
    int changes = 1 + std::rand() % 6;
    std::optional<FileStamp> stamp = StampOf(file);
    while (changes > 0) {
      std::optional<FileStamp> now = StampOf(file);
      if (now != stamp) --changes;
      stamp = now;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) return kills;
    std::string text;
    if (ReadWholeFile(file, &text)) Check(text, &seen);
  }
  bool usable = kills == 0 || Write(registry, kills, 1) == 0;
  return seen.partial + (usable ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: %s PROCESSES COUNT [READERS [KILLS]]\n", argv[0]);
    return 2;
  }
  int processes = std::atoi(argv[1]);
  int count = std::atoi(argv[2]);
  int readers = argc >= 4 ? std::atoi(argv[3]) : 2;
  int kills = argc == 5 ? std::atoi(argv[4]) : 0;
  std::string folder =
      (std::filesystem::temp_directory_path() / "registration-writers-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 2;
  Registry registry = Registry::InFolder(folder);
  const std::string classesFile = registry.RootFile(HKEY_CLASSES_ROOT);

  // Readers stop when `done` is closed; each sends back what it saw through `results`.
  int done[2], results[2];
  if (::pipe(done) != 0 || ::pipe(results) != 0) return 2;
  std::vector<pid_t> readerIds;
  for (int r = 0; r < readers; ++r) {
    pid_t pid = ::fork();
    if (pid < 0) return 2;
    if (pid == 0) {
      ::close(done[1]);
      Seen seen = Read(classesFile, done[0]);
      ssize_t sent = ::write(results[1], &seen, sizeof seen);
      ::_exit(sent == sizeof seen ? 0 : 2);
    }
    readerIds.push_back(pid);
  }
  ::close(done[0]);
  std::vector<pid_t> writerIds;
  for (int w = 0; w < processes; ++w) {
    pid_t pid = ::fork();
    if (pid < 0) return 2;
    if (pid == 0) {
      ::close(done[1]);
      ::_exit(Write(registry, w, count));
    }
    writerIds.push_back(pid);
  }
  int failedCalls = 0;
  for (pid_t pid : writerIds) {
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) return 2;
    failedCalls += WIFEXITED(status) ? WEXITSTATUS(status) : count * 6;
  }
  ::close(done[1]);
  Seen seen;
  for (pid_t pid : readerIds) {
    Seen one;
    if (::read(results[0], &one, sizeof one) != sizeof one) return 2;
    seen.reads += one.reads;
    seen.partial += one.partial;
    seen.whole += one.whole;
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) return 2;
  }

  // Every writer's last change to each registration removes it.
  int left = 0;
  std::string text;
  if (ReadWholeFile(classesFile, &text)) {
    RegKey tree("HKEY_CLASSES_ROOT");
    std::string error;
    if (!ParseRegFile(text, "HKEY_CLASSES_ROOT", &tree, &error)) return 2;
    for (const auto& registration : Registrations()) left += PresentIn(tree, registration) != 0;
  }
  std::printf("%d processes x %d rounds, %d readers: %d failed calls, %d of %d reads saw a "
              "partial registration (%d saw SourceControl whole), %d registrations left\n",
              processes, count, readers, failedCalls, seen.partial, seen.reads, seen.whole, left);
  int killedPartial = KillWriters(registry, kills);
  if (kills > 0) {
    std::printf("%d writers killed: %d left a partial registration or an unusable store\n", kills,
                killedPartial);
  }
  std::filesystem::remove_all(folder);
  return failedCalls == 0 && seen.partial == 0 && left == 0 && killedPartial == 0 ? 0 : 1;
}
