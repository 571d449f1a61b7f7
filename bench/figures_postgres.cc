// `dovetail serve` with its metadata in PostgreSQL beside SQLite: a folder
// check-in of 200 files of 2 KiB and a get of those files one GetFile each,
// by one session against one server, and by three sessions at once against
// three servers on one database (one data folder) beside three sessions
// against the one SQLite server. PostgreSQL is the distribution's, started in
// a scratch folder (testing/test_postgres.h) on first use, syncing its
// commits to disk as SQLite does.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/suite.h"
#include "testing/served_vault.h"
#include "testing/test_postgres.h"

namespace dovetail::bench {
namespace {

namespace fs = std::filesystem;

// Source writes this many files and GetCalls asks for the same names, file0.dat to file199.dat, so
// both loops must use this one count. The figure titles spell out 200 as text and do not follow a
// change here.
constexpr int kFiles = 200;
// Serves as the number of vault servers and also as the number of sessions in the three-session
// figures, where session k talks to server k.
constexpr int kServers = 3;

// The PostgreSQL server and the three vault servers on it, made once.
struct PostgresVaults {
  std::unique_ptr<TestPostgres> postgres;
  std::vector<std::unique_ptr<ServedVault>> servers;
  // The servers go first because their metadata lives in the database that Remove takes away. With
  // the static in Vaults() this runs at normal program exit.
  ~PostgresVaults() {
    servers.clear();
    if (postgres) postgres->Remove();
  }
};

// The static is built on the first call, so a run that prepares none of these figures starts no
// PostgreSQL. All four figures then share the same servers and database.
PostgresVaults& Vaults() {
  static PostgresVaults vaults;
  return vaults;
}

// The servers' root URLs; empty when they do not start.
std::vector<std::string> PostgresUrls(Suite& suite) {
  PostgresVaults& v = Vaults();
  // A failure after Create leaves postgres set and servers empty, so later calls return no URLs at
  // once instead of starting again. If Create itself throws, both stay empty and the next figure's
  // prepare tries once more.
  if (v.servers.empty() && !v.postgres) {
    try {
      v.postgres = std::make_unique<TestPostgres>(TestPostgres::Create(true));
      std::string data = suite.dir() + "/postgres-vault";
      fs::create_directories(data);
      // The temporary stream closes at the end of this statement, so the settings are on file
      // before a ServedVault is made on the folder. All servers get this one folder, and with it
      // the same store line and database.
      std::ofstream(data + "/settings.conf") << "store = " << v.postgres->NewDatabase() << "\n";
      for (int i = 0; i < kServers; ++i) v.servers.push_back(std::make_unique<ServedVault>(suite.cli(), data));
      v.servers[0]->AddUser(Suite::kVaultUser, Suite::kVaultPassword);
      for (auto& server : v.servers) server->Start();
    } catch (const std::exception& e) {
      std::cerr << "PostgreSQL vaults did not start: " << e.what() << "\n";
      // Drops the servers that did start, so the callers get either kServers URLs or none. That is
      // why a check for an empty list is enough before indexing pg[k].
      v.servers.clear();
    }
  }
  std::vector<std::string> urls;
  for (auto& server : v.servers) urls.push_back(server->Url());
  return urls;
}

std::string SessionCalls(const std::string& url) {
  return std::string("SetUserName \"") + Suite::kVaultUser + "\"\nSetPassword \"" +
         Suite::kVaultPassword + "\"\nInit 4 \"" + url + "\"\n";
}

// The folder's existence is the sign that the files are made, so later scripts reuse them. Its
// name, postgres-files, becomes part of the vault path that GetCalls asks for.
std::string Source(Suite& suite) {
  std::string source = suite.dir() + "/postgres-files";
  if (!fs::exists(source)) {
    fs::create_directories(source);
    for (int i = 0; i < kFiles; ++i) {
      WriteRandomFile(source + "/file" + std::to_string(i) + ".dat", 2048, 2000 + i);
    }
  }
  return source;
}

// The folder may hold "@ROUND@", which Sessions fills in for each round; PlaceGetSet passes a
// plain name because its script runs directly. NewItem comes first so that CHECKIN has a folder to
// put the files into. Building the text also makes the source files, through Source.
std::string CheckInCalls(Suite& suite, const std::string& url, const std::string& folder) {
  return SessionCalls(url) + "NewItem \"/vault/\" &name=\"" + folder + "\" 1\nCHECKIN \"" +
         Source(suite) + "\" \"/vault/" + folder + "/\" \"\" 36 \"1\" \"bench\"\n";
}

// Reads what PlaceGetSet checked in, so the path joins its folder "getset" with the name of
// Source's folder. The local folder carries "@ROUND@", which gives each round an empty place to
// write to.
std::string GetCalls(const std::string& url, const std::string& local) {
  std::string calls = SessionCalls(url) + "SetWorkingFolder \"/vault/getset\" \"" + local + "\"\n";
  for (int i = 0; i < kFiles; ++i) {
    calls += "GetFile \"/vault/getset/postgres-files/file" + std::to_string(i) + ".dat\" &local=\"\" 16 \"\"\n";
  }
  return calls;
}

// Puts the files into /vault/getset of the vault at `url`, once.
bool PlaceGetSet(Suite& suite, const std::string& url) {
  // The hash turns the URL into something usable in a file name, so the PostgreSQL and SQLite
  // vaults each get their own script. The script's existence then marks that vault as handled, and
  // both get figures can call this.
  std::string calls = suite.dir() + "/getset-" + std::to_string(std::hash<std::string>()(url)) + ".calls";
  if (fs::exists(calls)) return true;
  std::ofstream(calls) << CheckInCalls(suite, url, "getset");
  return RunProcess({suite.cli(), "run", "--ui", "headless", calls}, suite.componentEnv()).status == 0;
}

// Sessions run at once, session k with calls[k]; every "@ROUND@" becomes a
// number new in each round. Succeeds when every session does.
Side Sessions(Suite& suite, const std::string& name, const std::string& label,
              const std::vector<std::string>& calls) {
  // The round number is kept in a file because each round is a fresh shell. A missing file counts
  // as 0, so the first round is 1. All sessions of a side share the number within a round, so
  // callers add the session index to keep their folders apart.
  const std::string base = suite.dir() + "/" + name;
  const std::string counter = Quoted(base + ".round");
  std::string command = "n=$(($(cat " + counter + " 2>/dev/null || echo 0) + 1)); echo $n > " +
                        counter + "; pids=''; ";
  for (std::size_t k = 0; k < calls.size(); ++k) {
    std::string in = base + "." + std::to_string(k) + ".calls.in";
    std::string script = Quoted(base + "." + std::to_string(k) + ".calls");
    std::ofstream(in) << calls[k];
    // sed runs in the foreground and only the command line tool goes to the background, so the
    // script is complete before it is read and $! is the tool's own process id.
    command += "sed \"s/@ROUND@/$n/g\" " + Quoted(in) + " > " + script + " && { " + Quoted(suite.cli()) +
               " run --ui headless " + script + " > " + Quoted(base + "." + std::to_string(k) + ".out") +
               " & }; pids=\"$pids $!\"; ";
  }
  // Waits for each process by id, since a bare wait would lose their exit statuses. Sessions
  // ending 0, 1, 0 leave s=1, so the side fails, but only after all three have finished.
  command += "s=0; for p in $pids; do wait $p || s=1; done; exit $s";
  return Side{label, Shell(command), suite.componentEnv(), "/dev/null"};
}

}  // namespace

// In each figure PostgreSQL is the component and SQLite the peer. Both sides are filled in by
// prepare, because the URLs they need exist only once the servers run.
DOVETAIL_BENCH_FIGURES(60, "postgresql") {
  Figure checkInOne{"check-in of 200 files of 2 KiB: PostgreSQL beside SQLite", {}, {}, {}};
  checkInOne.prepare = [&suite](Figure& self) {
    std::vector<std::string> pg = PostgresUrls(suite);
    std::string sqlite = suite.VaultUrl();
    if (pg.empty() || sqlite.empty()) return false;
    self.component = Sessions(suite, "pg-checkin-1", "PostgreSQL",
                              {CheckInCalls(suite, pg[0], "pg1-@ROUND@")});
    self.peer = Sessions(suite, "sqlite-checkin-1", "SQLite",
                         {CheckInCalls(suite, sqlite, "sq1-@ROUND@")});
    return true;
  };
  suite.Add(checkInOne);

  Figure checkInThree{"3 sessions checking in 200 files each: 3 servers on PostgreSQL beside 1 on SQLite",
                      {}, {}, {}};
  checkInThree.prepare = [&suite](Figure& self) {
    std::vector<std::string> pg = PostgresUrls(suite);
    std::string sqlite = suite.VaultUrl();
    if (pg.empty() || sqlite.empty()) return false;
    std::vector<std::string> mine, theirs;
    for (int k = 0; k < kServers; ++k) {
      // In round 5, session 1 checks into pg3-5-1 on one side and sq3-5-1 on the other. The prefix
      // differs from the pg1- and sq1- of the single-session figure, which uses the same vaults
      // and counts its rounds separately.
      std::string folder = "-@ROUND@-" + std::to_string(k);
      mine.push_back(CheckInCalls(suite, pg[static_cast<std::size_t>(k)], "pg3" + folder));
      theirs.push_back(CheckInCalls(suite, sqlite, "sq3" + folder));
    }
    self.component = Sessions(suite, "pg-checkin-3", "PostgreSQL x3", mine);
    self.peer = Sessions(suite, "sqlite-checkin-3", "SQLite x1", theirs);
    return true;
  };
  suite.Add(checkInThree);

  Figure getOne{"GetFile of 200 files of 2 KiB: PostgreSQL beside SQLite", {}, {}, {}};
  getOne.prepare = [&suite](Figure& self) {
    std::vector<std::string> pg = PostgresUrls(suite);
    std::string sqlite = suite.VaultUrl();
    // The files are placed here, outside the commands that the rounds run. Placing them through
    // pg[0] is enough for all three servers, as they share one database and data folder.
    if (pg.empty() || sqlite.empty() || !PlaceGetSet(suite, pg[0]) || !PlaceGetSet(suite, sqlite)) {
      return false;
    }
    self.component = Sessions(suite, "pg-get-1", "PostgreSQL",
                              {GetCalls(pg[0], suite.dir() + "/pg-get1-@ROUND@")});
    self.peer = Sessions(suite, "sqlite-get-1", "SQLite",
                         {GetCalls(sqlite, suite.dir() + "/sq-get1-@ROUND@")});
    return true;
  };
  suite.Add(getOne);

  Figure getThree{"3 sessions getting 200 files each: 3 servers on PostgreSQL beside 1 on SQLite",
                  {}, {}, {}};
  getThree.prepare = [&suite](Figure& self) {
    std::vector<std::string> pg = PostgresUrls(suite);
    std::string sqlite = suite.VaultUrl();
    if (pg.empty() || sqlite.empty() || !PlaceGetSet(suite, pg[0]) || !PlaceGetSet(suite, sqlite)) {
      return false;
    }
    std::vector<std::string> mine, theirs;
    for (int k = 0; k < kServers; ++k) {
      std::string local = "-@ROUND@-" + std::to_string(k);
      // Each session has its own server here but also its own working folder, so no two sessions
      // write the same local file. The SQLite sessions differ only in that folder.
      mine.push_back(GetCalls(pg[static_cast<std::size_t>(k)], suite.dir() + "/pg-get3" + local));
      theirs.push_back(GetCalls(sqlite, suite.dir() + "/sq-get3" + local));
    }
    self.component = Sessions(suite, "pg-get-3", "PostgreSQL x3", mine);
    self.peer = Sessions(suite, "sqlite-get-3", "SQLite x1", theirs);
    return true;
  };
  suite.Add(getThree);
}

}  // namespace dovetail::bench
