/*
 * Runs throwaway PostgreSQL clusters for tests by calling the server package's own programs.
 * Create() lays out a folder, writes the password files, runs initdb and starts the server;
 * NewDatabase() then adds databases and returns their addresses. initdb and pg_ctl go through
 * RunServerProgram(), which changes user when the process is root, while createdb runs as the
 * calling user and logs in with the password file. An object holds just the folder and the
 * durability flag, and paths follow from the folder's fixed layout, so At() can address a cluster
 * that another process created.
 */
#include "testing/test_postgres.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "platform/files.h"
#include "testing/served_vault.h"

namespace dovetail {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUser = "dovetail";

// The newest server of the distribution's packages (/usr/lib/postgresql/N/bin).
std::string ServerBinFolder() {
  std::string best;
  // Versions compare as numbers, so 10 beats 9, which a text comparison would get wrong. A missing
  // folder sets ec and gives an empty loop, which ends in the throw below.
  int bestVersion = -1;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    std::string name = entry.path().filename().string();
    int version = std::atoi(name.c_str());
    if (version > bestVersion && fs::exists(entry.path() / "bin" / "initdb", ec)) {
      bestVersion = version;
      best = (entry.path() / "bin").string();
    }
  }
  if (best.empty()) throw std::runtime_error("no PostgreSQL server installed (package postgresql)");
  return best;
}

// The user the server runs as: this one, or an unprivileged one for root.
const passwd* ServerUser() {
  // Null means that no change of user is needed. Otherwise the result points into storage that a
  // later getpwnam call may overwrite, so callers use it at once and don't keep it.
  if (geteuid() != 0) return nullptr;
  const passwd* user = getpwnam("postgres");
  if (user == nullptr) user = getpwnam("nobody");
  if (user == nullptr) throw std::runtime_error("no unprivileged user to run PostgreSQL as");
  return user;
}

void GiveToServerUser(const std::string& path) {
  const passwd* user = ServerUser();
  // Changes the one path and nothing below it, which is why Create() calls this for the folder,
  // the socket folder and the password file in turn.
  if (user != nullptr && chown(path.c_str(), user->pw_uid, user->pw_gid) != 0) {
    throw std::runtime_error("cannot give " + path + " to " + user->pw_name);
  }
}

void Check(int status, const std::string& what, const std::string& output) {
  // `status` is a wait status, not an exit code: a program killed by a signal fails here too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(what + " failed: " + output);
  }
}

std::string RandomPassword() {
  std::string hex;
  std::ifstream random("/dev/urandom", std::ios::binary);
  constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    unsigned char c = static_cast<unsigned char>(random.get());
    // Two digits per byte, high half first: 0xAF adds "af". Sixteen bytes give 32 digits.
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

}  // namespace

TestPostgres TestPostgres::Create(bool durable) {
  std::string pattern = TempFolder() + "/dovetail-postgres-XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` holds the real folder name afterwards. The
  // folder starts out open to its owner alone.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  TestPostgres server(pattern, durable);
  // The server's user passes through the folder to its own part of it.
  chmod(server.folder_.c_str(), 0755);
  std::string own = server.folder_ + "/server";
  if (!CreateFolders(own + "/socket")) throw std::runtime_error("cannot create " + own);
  chmod(own.c_str(), 0755);
  GiveToServerUser(own);
  GiveToServerUser(own + "/socket");

  std::string password = RandomPassword();
  std::string pwfile = own + "/pwfile";
  // The temporary stream closes at the end of the statement, so the password is on file before
  // initdb reads it.
  std::ofstream(pwfile) << password << "\n";
  GiveToServerUser(pwfile);
  // The fields are host, port, database, user and password; the stars match any of the first
  // three. The file stays with the calling user, and libpq ignores it if group or others have
  // access, hence the mode set next.
  std::ofstream(server.PasswordFile()) << "*:*:*:" << kUser << ":" << password << "\n";
  chmod(server.PasswordFile().c_str(), 0600);

  server.RunServerProgram("initdb", {"-D", own + "/data", "-U", kUser, "--pwfile=" + pwfile,
                                     "--auth=scram-sha-256", "-E", "UTF8", "--locale=C.UTF-8",
                                     "--no-sync"});
  // initdb has taken the password by now; clients read it from PasswordFile().
  unlink(pwfile.c_str());
  server.Start();
  return server;
}

TestPostgres& TestPostgres::Shared() {
  // Removed at exit by the process that started it (not by a forked child).
  struct Owned {
    std::unique_ptr<TestPostgres> server;
    pid_t creator = getpid();
    ~Owned() {
      if (server && getpid() == creator) server->Remove();
    }
  };
  static Owned shared;
  // Runs once, on the first call, even with several threads; `shared` is declared earlier and so
  // already exists.
  static const bool ready = [] {
    std::string buildFolder = EnvironmentValue("DOVETAIL_BUILD_DIR");
    std::string folder;
    if (!buildFolder.empty() && ReadWholeFile(buildFolder + "/test-postgres.location", &folder)) {
      while (!folder.empty() && folder.back() == '\n') folder.pop_back();
      shared.server.reset(new TestPostgres(folder));
      // No process has the id -1, so the destructor leaves this server running.
      shared.creator = -1;  // the test run stops it
    } else {
      shared.server = std::make_unique<TestPostgres>(Create());
    }
    return true;
  }();
  (void)ready;
  return *shared.server;
}

std::string TestPostgres::Uri(const std::string& name) const {
  return "postgresql://" + std::string(kUser) + "@/" + name + "?host=" + folder_ +
         "/server/socket&passfile=" + PasswordFile();
}

std::string TestPostgres::NewDatabase() const {
  static std::atomic<int> counter{0};
  // Processes can share one server: the process id keeps their names apart, the counter separates
  // calls within a process, and the random end covers a process id used again.
  std::string name = "vault_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" +
                     RandomPassword().substr(0, 6);
  std::string output;
  int status = RunProgram({ServerBinFolder() + "/createdb", "-h", folder_ + "/server/socket", "-U",
                           kUser, name},
                          "", &output, {"PGPASSFILE=" + PasswordFile()});
  Check(status, "createdb", output);
  return Uri(name);
}

void TestPostgres::Start() const {
  std::string own = folder_ + "/server";
  // -w with -t waits up to 120 seconds, and -o hands its text to the server itself. An object from
  // At() has durable_ false, so a restart through it turns fsync off.
  RunServerProgram("pg_ctl", {"-D", own + "/data", "-l", own + "/log", "-w", "-t", "120", "-o",
                              "-k " + own + "/socket -c listen_addresses= -c max_connections=400" +
                                  std::string(durable_ ? "" : " -c fsync=off"),
                              "start"});
}

void TestPostgres::Stop(const char* mode) const {
  RunServerProgram("pg_ctl", {"-D", folder_ + "/server/data", "-w", "-t", "120", "-m", mode, "stop"});
}

void TestPostgres::Remove() const {
  try {
    // The data is deleted next, so a clean shutdown would gain nothing.
    Stop("immediate");
  } catch (const std::runtime_error&) {
    // Not running: nothing to stop.
  }
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

void TestPostgres::RunServerProgram(const std::string& program,
                                    std::vector<std::string> args) const {
  std::vector<std::string> argv;
  // "--" ends runuser's own options, so that arguments such as -D reach the program. Without root,
  // argv starts with the program itself.
  if (const passwd* user = ServerUser()) argv = {"/usr/sbin/runuser", "-u", user->pw_name, "--"};
  argv.push_back(ServerBinFolder() + "/" + program);
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  Check(RunProgram(argv, "", &output), program, output);
}

}  // namespace dovetail
