// The bench suite's shared pieces: running one side of a figure as a process
// of its own, the web servers on loopback, and the registry of figure groups.
// A group of figures lives in a bench/figures_*.cc file of its own and adds
// its figures with DOVETAIL_BENCH_FIGURES; the suite runs them in the order of
// the groups' numbers.
#ifndef DOVETAIL_BENCH_SUITE_H_
#define DOVETAIL_BENCH_SUITE_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dovetail {
class ServedVault;
}

namespace dovetail::bench {

using Environment = std::map<std::string, std::string>;

struct Run {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

// One process: argv[0] found on PATH, `env` added to this process's
// environment, standard output into `out` (or /dev/null).
Run RunProcess(const std::vector<std::string>& argv, const Environment& env,
               const std::string& out = "/dev/null");

// `command` run by sh -c, so that a side can prepare its round (empty a
// folder, pick a new name) before it execs the timed program.
std::vector<std::string> Shell(const std::string& command);
// `text` quoted for sh.
std::string Quoted(const std::string& text);

int FreePort();
// `bytes` of letters, the same for the same seed.
void WriteRandomFile(const std::string& path, std::int64_t bytes, unsigned seed);

// One request as a web server logged it.
struct LoggedRequest {
  std::string method;
  std::string target;  // as it arrived: path and query
};

// nginx serving `root()` over http and https (a throw-away certificate), with
// PUT allowed under /upload/ and the vault's configuration page, a links page,
// a property page and the check-in page answered for the component. Every
// request is logged as "METHOD TARGET".
class WebServer {
 public:
  explicit WebServer(const std::string& dir);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  bool Accepting() const;
  std::string http(const std::string& path) const;
  std::string https(const std::string& path) const;
  std::string cert() const { return dir_ + "/cert.pem"; }
  std::string root() const { return dir_ + "/www"; }
  // The answer of the links page (any query): the linked files of an assembly.
  std::string linksFile() const { return dir_ + "/links.xml"; }

  // Marks the end of the log; RequestsSince(LogSize()) are the requests after it.
  std::uintmax_t LogSize() const;
  std::vector<LoggedRequest> RequestsSince(std::uintmax_t offset) const;
  // The targets of RequestsSince.
  std::vector<std::string> TargetsSince(std::uintmax_t offset) const;

 private:
  std::string accessLog() const { return dir_ + "/access.log"; }

  std::string dir_;
  int httpPort_ = 0;
  int httpsPort_ = 0;
  pid_t pid_ = 0;
};

struct Side {
  std::string label;
  std::vector<std::string> argv;
  Environment env;
  std::string out = "/dev/null";
};

struct Figure {
  std::string name;
  Side component;
  std::optional<Side> peer;
  // Run once before the timed rounds; may fill in the peer (from what the
  // component sent). False skips the figure.
  std::function<bool(Figure&)> prepare;
};

// One request of the fair peer (bench/fair_peer.c). `file` is the body sent
// by PUT and POST; `output`, where a GET's or POST's answer goes: a
// temporary beside it, fsynced and renamed into place (empty: the answer is
// read and dropped, as the component reads a page answer).
struct PeerRequest {
  std::string method = "GET";
  std::string url;
  std::string file;
  std::string output;
};

// What every figure group receives.
class Suite {
 public:
  Suite(std::string dir, std::string buildDir, WebServer& web, Environment componentEnv);
  ~Suite();

  const std::string& dir() const { return dir_; }                // the scratch folder
  const std::string& cli() const { return cli_; }                // build/tools/dovetail
  const std::string& driver() const { return driver_; }          // build/bench/dovetail_bench_driver
  const std::string& fairPeer() const { return fairPeer_; }      // build/bench/dovetail_fair_peer
  WebServer& web() { return web_; }                               // nginx
  // DOVETAIL_REGISTRY_DIR with the component registered, TMP and the CA file.
  const Environment& componentEnv() const { return componentEnv_; }
  // The size of the large file of the large-file figures (--large-mb).
  std::int64_t largeMb() const { return largeMb_; }
  void setLargeMb(std::int64_t mb) { largeMb_ = mb; }
  // web().root()/vault/large.bin of largeMb() MiB, made on first use.
  std::string LargeFile();

  // The component running `calls` through `dovetail run --ui headless`,
  // every "@ROUND@" in them replaced by a number new in each round (a new
  // vault folder or file name per round, say); the transcript goes to
  // dir()/NAME.out.
  Side ScriptRounds(const std::string& name, const std::string& calls) const;

  // `dovetail serve` on a loopback port with its data folder under dir(),
  // started on first use, user `bench` password `bench`; its root URL.
  // Empty when it does not start.
  std::string VaultUrl();
  static constexpr const char* kVaultUser = "bench";
  static constexpr const char* kVaultPassword = "bench";

  // The fair peer asking `requests` in order on one kept connection; the
  // request list is written to dir()/NAME.peer. `user` ("name:password") is
  // sent with every request.
  Side FairPeer(const std::string& name, const std::vector<PeerRequest>& requests,
                const std::string& user = "") const;
  // A curl config asking `urls` in one process over one kept connection,
  // answer i written to outputs[i % outputs.size()]; returns its path.
  std::string CurlConfig(const std::string& name, const std::vector<std::string>& urls,
                         const std::vector<std::string>& outputs) const;

  void Add(Figure figure) { figures_.push_back(std::move(figure)); }
  std::vector<Figure>& figures() { return figures_; }

 private:
  std::string dir_, cli_, driver_, fairPeer_;
  WebServer& web_;
  Environment componentEnv_;
  std::int64_t largeMb_ = 1024;
  std::unique_ptr<ServedVault> vault_;
  bool vaultTried_ = false;
  std::vector<Figure> figures_;
};

// Registers `add` as the figure group `name`; groups add their figures in
// the order of `order` (then name).
struct FigureGroup {
  FigureGroup(int order, const char* name, void (*add)(Suite&));
};

// Runs the registered groups' `add` functions in order.
void AddRegisteredFigures(Suite& suite);

#define DOVETAIL_BENCH_CONCAT2(a, b) a##b
#define DOVETAIL_BENCH_CONCAT(a, b) DOVETAIL_BENCH_CONCAT2(a, b)
// DOVETAIL_BENCH_FIGURES(30, "check-in") { suite.Add(...); }
#define DOVETAIL_BENCH_FIGURES(order, name)                                              \
  static void DOVETAIL_BENCH_CONCAT(AddFigures, __LINE__)(::dovetail::bench::Suite&);     \
  static const ::dovetail::bench::FigureGroup DOVETAIL_BENCH_CONCAT(figureGroup, __LINE__)( \
      order, name, &DOVETAIL_BENCH_CONCAT(AddFigures, __LINE__));                         \
  static void DOVETAIL_BENCH_CONCAT(AddFigures, __LINE__)(::dovetail::bench::Suite & suite)

}  // namespace dovetail::bench

#endif  // DOVETAIL_BENCH_SUITE_H_
