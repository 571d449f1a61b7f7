// Several `dovetail serve` processes on one PostgreSQL database and one data
// folder, as a team runs them behind a balancer: sessions spread over the
// servers check in revisions of the same files at once, one server is killed
// with SIGKILL while uploads and registrations run, and the database is
// restarted under load. What every server shows afterwards must agree with
// what the sessions were told.
#include <signal.h>
#include <sys/wait.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <array>
#include <map>
#include <set>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>

#include "platform/files.h"
#include "testing/scratch.h"
#include "testing/served_vault.h"
#include "testing/test_postgres.h"

namespace dovetail {
namespace {

using ::testing::StartsWith;

namespace fs = std::filesystem;

constexpr int kSharedFiles = 20;
const std::vector<std::string> kUsers = {"anna", "bob", "carl", "dora"};

// The answer to one request; status -1 when no answer came.
struct Reply {
  int status = -1;
  std::string body;
};

Reply Get(int port, const std::string& user, const std::string& target) {
  httplib::Client client("127.0.0.1", port);
  client.set_basic_auth(user.c_str(), (user + "-pw").c_str());
  client.set_read_timeout(60);
  httplib::Result result = client.Get(target.c_str());
  return result ? Reply{result->status, result->body} : Reply{};
}

// A server too busy verifying passwords to take the request now (503), or
// limiting logins (429).
bool AskedToComeBack(const Reply& reply) { return reply.status == 503 || reply.status == 429; }

// Checks `bytes` in as `folder`/`name` the way the component does (incoming
// folder, upload, registration). Returns the new revision number, -1 when
// the server asked to come back, or 0 for any other failure.
int CheckIn(int port, const std::string& user, const std::string& folder, const std::string& name,
            const std::string& bytes) {
  std::string page = "/SILTMARSH/ui/checkin.asp?path=" + folder + "&filename=" + name;
  Reply token = Get(port, user, page + "&action=makeDir");
  if (AskedToComeBack(token)) return -1;
  if (token.status != 200 || token.body.rfind("/", 0) != 0) return 0;
  httplib::Client client("127.0.0.1", port);
  client.set_basic_auth(user.c_str(), (user + "-pw").c_str());
  client.set_read_timeout(60);
  httplib::Result sent =
      client.Post(("/ASUserInfo" + token.body + name).c_str(), bytes, "application/octet-stream");
  if (!sent || sent->status != 200) return 0;
  // The first check-in of a shared file races the others: a refused
  // "checkIn" becomes an "addFile" and that a "checkIn" again, as the
  // component's own question before it would.
  for (const char* action : {"checkIn", "addFile", "checkIn"}) {
    Reply registered = Get(port, user,
                           page + "&incoming=" + token.body + "&action=" + action +
                               "&return=latestRevNum");
    if (registered.status != 200) return 0;
    if (!registered.body.empty() &&
        registered.body.find_first_not_of("0123456789") == std::string::npos) {
      return std::stoi(registered.body);
    }
  }
  return 0;
}

// A check-in a session was told succeeded.
struct CheckedIn {
  std::string folder, name, bytes;
  int revision = 0;
};

std::string StoredCopy(const CheckedIn& c) {
  return c.folder + "_qxsDocCtrl/" + c.name + ".!!" + std::to_string(c.revision);
}

class ServeCluster : public ::testing::Test {
 protected:
  void TearDown() override { StopLoad(); }

  // Starts `count` servers on a new database of `postgres`, sharing one data folder.
  void StartServers(const TestPostgres& postgres, int count) {
    CreateFolders(data_);
    std::ofstream(data_ + "/settings.conf") << "store = " << postgres.NewDatabase() << "\n";
    for (int i = 0; i < count; ++i) {
      servers_.push_back(std::make_unique<ServedVault>(DOVETAIL_CLI, data_));
    }
    for (const std::string& user : kUsers) servers_[0]->AddUser(user, user + "-pw");
    for (int i = 0; i < count; ++i) Restart(i);
  }
  // Starts the server and has it verify each user once, as the first
  // requests of a day do before the rush (a server hashes only a few
  // passwords at once and asks the others to come back).
  void Restart(int server, bool verifyUsers = true) {
    servers_[static_cast<std::size_t>(server)]->Start();
    int port = servers_[static_cast<std::size_t>(server)]->Port();
    for (const std::string& user : kUsers) {
      if (verifyUsers) {
        ASSERT_EQ(Get(port, user, "/RorUvaradud/GetConfig.asp").status, 200) << user;
      }
    }
    ports_[static_cast<std::size_t>(server)] = port;
  }
  int Port(int server) const { return ports_[static_cast<std::size_t>(server)].load(); }
  int Servers() const { return static_cast<int>(servers_.size()); }

  void Record(const CheckedIn& c, int server) {
    std::lock_guard<std::mutex> lock(mutex_);
    checkedIn_.push_back(c);
    ++successes_[server];
    changed_.notify_all();
  }
  void RecordFailure() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++failures_;
    changed_.notify_all();
  }
  // Waits (bounded by a minute) until `done` holds of the counts.
  void WaitFor(const std::function<bool()>& done, const char* what) {
    std::unique_lock<std::mutex> lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(60), done)) << what;
  }
  int SuccessesOn(int server) { return successes_[server]; }

  // Sessions that check in until stopped: each its own user and server, the
  // shared files in turn and a file of its own.
  void StartLoad(int sessions) {
    for (int s = 0; s < sessions; ++s) {
      load_.emplace_back([this, s] {
        int server = s % Servers();
        const std::string& user = kUsers[static_cast<std::size_t>(s) % kUsers.size()];
        // A session gives up after a long run of failures, so that a server
        // that stopped registering cannot fill the disk with uploads.
        for (int round = 0, failuresInARow = 0; !stop_ && failuresInARow < 2000; ++round) {
          if (Port(server) == 0) {  // being restarted
            std::this_thread::yield();
            continue;
          }
          bool own = round % 2 == 1;
          CheckedIn c{own ? "/own/" : "/shared/",
                      own ? "s" + std::to_string(s) + ".prt"
                          : "f" + std::to_string((s * 7 + round) % kSharedFiles) + ".prt",
                      "session " + std::to_string(s) + " round " + std::to_string(round) + "\n" +
                          std::string(16 * 1024 + static_cast<std::size_t>(round), 'x'),
                      0};
          c.revision = CheckIn(Port(server), user, c.folder, c.name, c.bytes);
          if (c.revision > 0) {
            Record(c, server);
            failuresInARow = 0;
          } else if (c.revision < 0) {
            std::this_thread::yield();
          } else {
            RecordFailure();
            ++failuresInARow;
          }
        }
      });
    }
  }
  void StopLoad() {
    stop_ = true;
    for (std::thread& t : load_) t.join();
    load_.clear();
  }

  // Every revision a session was told of is there, byte for byte, on every
  // server; each file's revisions run 1..latest without a gap, none pointing
  // at a missing content.
  void ExpectEveryServerAgrees() {
    // One kept connection a server: the check reads thousands of copies.
    std::vector<std::unique_ptr<httplib::Client>> clients;
    for (int server = 0; server < Servers(); ++server) {
      clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", Port(server)));
      clients.back()->set_basic_auth("bob", "bob-pw");
      clients.back()->set_keep_alive(true);
    }
    auto get = [&](int server, const std::string& target) {
      httplib::Result r = clients[static_cast<std::size_t>(server)]->Get(target.c_str());
      return r ? Reply{r->status, r->body} : Reply{};
    };
    std::map<std::string, std::vector<const CheckedIn*>> byFile;
    for (const CheckedIn& c : checkedIn_) byFile[c.folder + c.name].push_back(&c);
    for (const auto& [path, checkIns] : byFile) {
      std::set<int> told;
      for (const CheckedIn* c : checkIns) {
        EXPECT_TRUE(told.insert(c->revision).second) << path << " revision " << c->revision;
      }
      std::size_t slash = path.rfind('/');
      std::string folder = path.substr(0, slash + 1), name = path.substr(slash + 1);
      int latest = std::atoi(
          get(0, "/SILTMARSH/ui/checkin.asp?action=latestRevNum&path=" + folder + "&filename=" + name)
              .body.c_str());
      EXPECT_GE(latest, *told.rbegin()) << path;
      for (int server = 0; server < Servers(); ++server) {
        for (const CheckedIn* c : checkIns) {
          Reply copy = get(server, StoredCopy(*c));
          EXPECT_EQ(copy.status, 200) << StoredCopy(*c);
          EXPECT_TRUE(copy.body == c->bytes) << StoredCopy(*c) << " from server " << server;
        }
      }
      for (int revision = 1; revision <= latest; ++revision) {
        CheckedIn any{folder, name, "", revision};
        EXPECT_EQ(get(revision % Servers(), StoredCopy(any)).status, 200) << StoredCopy(any);
      }
    }
  }

  ScratchFolder scratch_;
  std::string data_ = scratch_.path() + "/vault";
  std::vector<std::unique_ptr<ServedVault>> servers_;
  std::array<std::atomic<int>, 4> ports_{};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<CheckedIn> checkedIn_;
  std::map<int, int> successes_;
  int failures_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> load_;
};

TEST_F(ServeCluster, ConcurrentCheckInsOfTheSameFilesOnThreeServers) {
  StartServers(TestPostgres::Shared(), 3);
  constexpr int kSessions = 24, kRounds = 6;
  std::vector<std::thread> sessions;
  std::atomic<int> failed{0};
  for (int s = 0; s < kSessions; ++s) {
    sessions.emplace_back([&, s] {
      int server = s % Servers();
      const std::string& user = kUsers[static_cast<std::size_t>(s) % kUsers.size()];
      for (int round = 0; round < kRounds; ++round) {
        bool own = round % 3 == 2;
        CheckedIn c{own ? "/own/" : "/shared/",
                    own ? "s" + std::to_string(s) + ".prt"
                        : "f" + std::to_string((s * 7 + round) % kSharedFiles) + ".prt",
                    "session " + std::to_string(s) + " round " + std::to_string(round), 0};
        c.revision = CheckIn(Port(server), user, c.folder, c.name, c.bytes);
        if (c.revision > 0) {
          Record(c, server);
        } else {
          ++failed;
        }
      }
    });
  }
  for (std::thread& t : sessions) t.join();
  EXPECT_EQ(failed, 0);
  ASSERT_EQ(checkedIn_.size(), static_cast<std::size_t>(kSessions * kRounds) - failed);
  // Each file's numbers are exactly 1..N for its N check-ins.
  std::map<std::string, std::set<int>> numbers;
  for (const CheckedIn& c : checkedIn_) numbers[c.folder + c.name].insert(c.revision);
  std::map<std::string, int> counts;
  for (const CheckedIn& c : checkedIn_) ++counts[c.folder + c.name];
  for (const auto& [path, told] : numbers) {
    EXPECT_EQ(static_cast<int>(told.size()), counts[path]) << path;
    EXPECT_EQ(*told.rbegin(), counts[path]) << path;
  }
  ExpectEveryServerAgrees();

  // A check-out held through one server is refused to another user on every server.
  std::string file = "path=/shared/&filename=f0.prt";
  EXPECT_EQ(Get(Port(0), "anna", "/SILTMARSH/ui/checkout.asp?" + file + "&action=checkout").body,
            "S_OK");
  for (int server = 0; server < Servers(); ++server) {
    EXPECT_THAT(
        Get(Port(server), "bob", "/SILTMARSH/ui/checkout.asp?" + file + "&action=checkout").body,
        StartsWith("ERROR"));
    EXPECT_EQ(CheckIn(Port(server), "bob", "/shared/", "f0.prt", "bob's"), 0);
  }
  EXPECT_GT(CheckIn(Port(2), "anna", "/shared/", "f0.prt", "anna's"), 0);

  // A group posted to the hook page through one server is kept for all.
  httplib::Client client("127.0.0.1", Port(1));
  client.set_basic_auth("carl", "carl-pw");
  httplib::Result posted =
      client.Post("/SILTMARSH/custom/posthook.asp", "<DocGroup>cluster</DocGroup>", "text/xml");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->body, "S_OK");
  std::string hooks;
  int status = RunProgram({DOVETAIL_CLI, "serve", "hooks", "--data", data_}, "", &hooks);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << hooks;
  EXPECT_THAT(hooks, ::testing::HasSubstr(" carl <DocGroup>cluster</DocGroup>"));
}

int FaultRounds() {
  std::string rounds = EnvironmentValue("DOVETAIL_CLUSTER_ROUNDS");
  return rounds.empty() ? 3 : std::max(1, std::atoi(rounds.c_str()));
}

// Kills one of three servers with SIGKILL while its sessions upload and
// register, round after round: the others go on meanwhile, and once it is
// back nothing a session was told of is lost, and only the running servers'
// own folders are left among the temporaries.
TEST_F(ServeCluster, AServerKilledDuringUploadsLosesNothingAndLeavesNoTemporaries) {
  StartServers(TestPostgres::Shared(), 3);
  StartLoad(9);
  for (int round = 0; round < FaultRounds(); ++round) {
    int before = 0, othersBefore = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      before = SuccessesOn(0);
      othersBefore = SuccessesOn(1) + SuccessesOn(2);
    }
    WaitFor([&] { return SuccessesOn(0) >= before + 3 + round % 5; }, "check-ins on the victim");
    if (HasFatalFailure()) return;
    ports_[0] = 0;
    int status = servers_[0]->Stop(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    WaitFor([&] { return SuccessesOn(1) + SuccessesOn(2) >= othersBefore + 6; },
            "the other servers go on");
    if (HasFatalFailure()) return;
    Restart(0, false);
  }
  StopLoad();
  ExpectEveryServerAgrees();
  int locks = 0, folders = 0, files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(data_ + "/tmp")) {
    if (entry.is_directory()) {
      ++folders;
    } else if (entry.path().extension() == ".lock") {
      ++locks;
    } else {
      ++files;
    }
  }
  EXPECT_EQ(locks, Servers());
  EXPECT_EQ(folders, Servers());
  EXPECT_EQ(files, 0);
}

// The database stops and comes back while sessions check in: requests in
// between fail with an error (none is told of a revision that is not
// there), and the same server processes work again afterwards.
TEST_F(ServeCluster, ServersOutliveARestartOfTheDatabase) {
  TestPostgres own = TestPostgres::Create();
  struct Removal {
    TestPostgres& server;
    ~Removal() { server.Remove(); }
  } removal{own};
  StartServers(own, 3);
  StartLoad(6);
  for (const char* mode : {"fast", "immediate"}) {
    int before = 0, failuresBefore = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      before = SuccessesOn(0) + SuccessesOn(1) + SuccessesOn(2);
      failuresBefore = failures_;
    }
    WaitFor([&] { return SuccessesOn(0) + SuccessesOn(1) + SuccessesOn(2) >= before + 10; },
            "check-ins before the outage");
    own.Stop(mode);
    WaitFor([&] { return failures_ >= failuresBefore + 6; }, "failures during the outage");
    own.Start();
    std::map<int, int> after;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      after = successes_;
    }
    for (int server = 0; server < Servers(); ++server) {
      WaitFor([&] { return SuccessesOn(server) >= after[server] + 3; },
              "check-ins on every server after the outage");
    }
  }
  StopLoad();
  ExpectEveryServerAgrees();
}

}  // namespace
}  // namespace dovetail
