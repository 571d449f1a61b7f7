/*
 * Runs the sides of a figure as child processes, sets up the servers and input files they need,
 * and keeps the registry of figure groups. RunProcess spawns and measures one child. ScriptRounds,
 * FairPeer and CurlConfig only write their input files and return what to run, so no work is timed
 * while they are called. WebServer owns an nginx child and reads its access log back by byte
 * offset. Figure groups enter the registry from static constructors, and AddRegisteredFigures
 * later calls them in order on one Suite.
 */
#include "bench/suite.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "testing/served_vault.h"

extern char** environ;

namespace dovetail::bench {

namespace fs = std::filesystem;

// The time runs from just before the spawn to the child's end, so process start-up counts. A
// failed spawn leaves the defaults of Run, status -1 and zero seconds. A child ended by a signal
// gets 128 plus the signal number, so SIGKILL (9) reads as 137. `argv` must not be empty, since
// its first entry names the program.
Run RunProcess(const std::vector<std::string>& argv, const Environment& env, const std::string& out) {
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // An inherited entry that `env` replaces is left out, so that the child never finds two values
    // for one name.
    if (env.count(entry.substr(0, entry.find('='))) == 0) envText.push_back(entry);
  }
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The pointers refer into envText, so they are taken only after its last push_back; a later one
  // could move the strings.
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Run run;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, whereas getrusage(RUSAGE_CHILDREN) would give the
    // largest peak among all children waited for so far.
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

std::vector<std::string> Shell(const std::string& command) { return {"sh", "-c", command}; }

// Inside single quotes sh takes every character literally except the quote itself. That one closes
// the text, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The port in `address` is left at 0, which makes the kernel choose one at bind; getsockname then
// reads the choice back. The socket is closed before the return so that a server can bind the
// number itself.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  int port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

void WriteRandomFile(const std::string& path, std::int64_t bytes, unsigned seed) {
  std::ofstream out(path, std::ios::binary);
  // One block of at most 1 MiB is generated and written repeatedly, which keeps memory small for
  // large files. For zero bytes the block is empty, and the loop that touches block[0] does not
  // run.
  std::string block(std::min<std::int64_t>(bytes, 1 << 20), '\0');
  std::mt19937 random(seed);
  for (char& c : block) c = static_cast<char>('a' + random() % 26);
  for (std::int64_t written = 0; written < bytes;) {
    std::size_t piece = static_cast<std::size_t>(std::min<std::int64_t>(block.size(), bytes - written));
    // A capital letter numbers each MiB so that neighbouring blocks differ. A file of 2.5 MiB is
    // written as pieces of 1, 1 and 0.5 MiB that start with A, B and C; the letters repeat after
    // 26 MiB.
    block[0] = static_cast<char>('A' + (written >> 20) % 26);
    out.write(block.data(), static_cast<std::streamsize>(piece));
    written += static_cast<std::int64_t>(piece);
  }
}

WebServer::WebServer(const std::string& dir) : dir_(dir) {
  httpPort_ = FreePort();
  httpsPort_ = FreePort();
  // The certificate must exist before nginx starts, because the configuration names it. The shell
  // is needed for the redirection of standard error, as RunProcess redirects only standard output.
  // The subjectAltName is there because clients match an address in the URL against it.
  RunProcess(Shell("exec openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                   " -addext subjectAltName=IP:127.0.0.1 -keyout " + Quoted(dir + "/key.pem") +
                   " -out " + Quoted(cert()) + " 2>/dev/null"),
             {});
  std::ofstream conf(dir + "/nginx.conf");
  // With "daemon off" nginx stays in the spawned process, so pid_ is the master process that the
  // destructor can signal and wait for. The log format, method, space, target, is what
  // RequestsSince splits.
  conf << "daemon off;\nworker_processes 1;\npid " << dir << "/nginx.pid;\n"
       << "error_log " << dir << "/error.log;\n"
       << "events { worker_connections 1024; }\n"
       << "http {\n  log_format bench '$request_method $request_uri';\n"
       << "  access_log " << accessLog() << " bench;\n"
       << "  client_body_temp_path " << dir << "/body;\n  proxy_temp_path " << dir << "/p;\n"
       << "  fastcgi_temp_path " << dir << "/f;\n  uwsgi_temp_path " << dir << "/u;\n"
       << "  scgi_temp_path " << dir << "/s;\n  keepalive_requests 100000;\n"
       << "  sendfile on;\n  default_type application/octet-stream;\n"
       << "  server {\n    listen 127.0.0.1:" << httpPort_ << ";\n"
       << "    listen 127.0.0.1:" << httpsPort_ << " ssl;\n"
       << "    ssl_certificate " << cert() << ";\n    ssl_certificate_key " << dir
       << "/key.pem;\n    root " << dir << "/www;\n"
       << "    location = /siltmarsh/RorUvaradud/GetConfig.asp {\n"
       << "      default_type text/plain;\n      return 200 'bench?a?|Main?127.0.0.1:" << httpPort_
       << "?vault/?server|';\n    }\n"
       << "    location = /vault/Utilities/GetLinks.asp {\n      default_type text/xml;\n"
       << "      alias " << linksFile() << ";\n    }\n"
       << "    location = /vault/ui/getProps.asp {\n      default_type text/plain;\n"
       << "      return 200 'GUID={77}!?!Rev=3';\n    }\n"
       << "    location = /vault/ui/checkin.asp {\n      default_type text/plain;\n"
       << "      return 200 'S_FALSE';\n    }\n"
       << "    location /upload/ { dav_methods PUT; client_max_body_size 0;"
       << " create_full_put_path on; }\n"
       << "  }\n}\n";
  // Closing flushes the text to disk before nginx reads it.
  conf.close();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir + "/nginx.err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string prefix = dir + "/", config = dir + "/nginx.conf";
  const char* args[] = {"nginx", "-p", prefix.c_str(), "-c", config.c_str(), nullptr};
  if (posix_spawnp(&pid_, "nginx", &actions, nullptr, const_cast<char**>(args), environ) != 0) {
    // A failed spawn may leave any value in pid_; 0 keeps the destructor from signalling a process
    // that is not ours.
    pid_ = 0;
  }
  posix_spawn_file_actions_destroy(&actions);
  // Waits up to 200 pauses of 10 ms, about two seconds plus the time of the curl runs. The
  // constructor returns in either case, and Accepting() tells whether the server is up.
  for (int i = 0; i < 200 && !Accepting(); ++i) usleep(10000);
}

WebServer::~WebServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGQUIT);
    ::waitpid(pid_, nullptr, 0);
  }
}

// With -f curl exits non-zero on an HTTP error, so an answer alone is not enough. Each successful
// probe is itself a logged request, so take LogSize() after it.
bool WebServer::Accepting() const {
  return RunProcess({"curl", "-sf", "-o", "/dev/null", http("/siltmarsh/RorUvaradud/GetConfig.asp")}, {})
             .status == 0;
}

std::string WebServer::http(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
}

std::string WebServer::https(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
}

// A log that cannot be measured counts as empty, so the offset then means the start of the log.
std::uintmax_t WebServer::LogSize() const {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(accessLog(), ec);
  return ec ? 0 : size;
}

// `offset` should fall on the start of a line, or the first request is cut. Each line is split at
// its first space: "GET /vault/a?x=1" gives "GET" and "/vault/a?x=1".
std::vector<LoggedRequest> WebServer::RequestsSince(std::uintmax_t offset) const {
  std::ifstream log(accessLog());
  log.seekg(static_cast<std::streamoff>(offset));
  std::vector<LoggedRequest> requests;
  for (std::string line; std::getline(log, line);) {
    std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    requests.push_back({line.substr(0, space), line.substr(space + 1)});
  }
  return requests;
}

std::vector<std::string> WebServer::TargetsSince(std::uintmax_t offset) const {
  std::vector<std::string> targets;
  for (const LoggedRequest& request : RequestsSince(offset)) targets.push_back(request.target);
  return targets;
}

Suite::Suite(std::string dir, std::string buildDir, WebServer& web, Environment componentEnv)
    : dir_(std::move(dir)),
      cli_(buildDir + "/tools/dovetail"),
      driver_(buildDir + "/bench/dovetail_bench_driver"),
      fairPeer_(buildDir + "/bench/dovetail_fair_peer"),
      web_(web),
      componentEnv_(std::move(componentEnv)) {}

// Defined here because the header only declares ServedVault, and deleting vault_ needs the
// complete type.
Suite::~Suite() = default;

std::string Suite::VaultUrl() {
  if (!vaultTried_) {
    // Set before the attempt, so that a failed start is not repeated: later calls return the empty
    // string at once. vault_ is filled only after Start() has returned without throwing.
    vaultTried_ = true;
    try {
      auto vault = std::make_unique<ServedVault>(cli_, dir_ + "/served-vault");
      vault->AddUser(kVaultUser, kVaultPassword);
      vault->Start();
      vault_ = std::move(vault);
    } catch (const std::exception& e) {
      std::cerr << "dovetail serve did not start: " << e.what() << "\n";
    }
  }
  return vault_ ? vault_->Url() : std::string();
}

std::string Suite::LargeFile() {
  const std::string large = web_.root() + "/vault/large.bin";
  fs::create_directories(web_.root() + "/vault");
  // An existing file is kept whatever its size, so setLargeMb must come before the first call. The
  // shift turns MiB into bytes.
  if (!fs::exists(large)) WriteRandomFile(large, largeMb_ << 20, 1);
  return large;
}

Side Suite::ScriptRounds(const std::string& name, const std::string& calls) const {
  const std::string base = dir_ + "/" + name;
  std::ofstream(base + ".calls.in") << calls;
  // The round number lives in a file because each round is a new process. Without the file the
  // count starts from 0, so the first round gets 1 and the next 2. sed writes the numbered copy
  // beside the template, and exec then puts the component in the shell's place, so that the
  // measured process becomes the component.
  const std::string counter = Quoted(base + ".round"), script = Quoted(base + ".calls");
  return Side{"component",
              Shell("n=$(($(cat " + counter + " 2>/dev/null || echo 0) + 1)); echo $n > " + counter +
                    "; sed \"s/@ROUND@/$n/g\" " + Quoted(base + ".calls.in") + " > " + script +
                    " && exec " + Quoted(cli_) + " run --ui headless " + script),
              componentEnv_, base + ".out"};
}

Side Suite::FairPeer(const std::string& name, const std::vector<PeerRequest>& requests,
                     const std::string& user) const {
  const std::string path = dir_ + "/" + name + ".peer";
  std::ofstream list(path);
  // Each request becomes one line, such as "PUT URL FILE" or "GET URL > OUTPUT". Nothing is
  // quoted, so a space within a path would read as a separator.
  for (const PeerRequest& r : requests) {
    list << r.method << " " << r.url;
    if (!r.file.empty()) list << " " << r.file;
    if (!r.output.empty()) list << " > " << r.output;
    list << "\n";
  }
  std::vector<std::string> argv = {fairPeer_, "--cacert", web_.cert()};
  if (!user.empty()) argv.insert(argv.end(), {"--user", user});
  argv.push_back(path);
  return Side{"fair peer", argv, {}};
}

std::string Suite::CurlConfig(const std::string& name, const std::vector<std::string>& urls,
                              const std::vector<std::string>& outputs) const {
  const std::string path = dir_ + "/" + name + ".curl";
  std::ofstream config(path);
  for (std::size_t i = 0; i < urls.size(); ++i) {
    // `outputs` must not be empty when there are URLs, as its size is the divisor. With five URLs
    // and two outputs the answers go to 0, 1, 0, 1, 0.
    config << "url = \"" << urls[i] << "\"\noutput = \"" << outputs[i % outputs.size()] << "\"\n";
  }
  return path;
}

namespace {

struct Registered {
  int order;
  std::string name;
  void (*add)(Suite&);
};

// The list is built on the first call. FigureGroup constructors run during static initialisation,
// whose order across source files is not fixed, so a plain global might be used before it is
// constructed.
std::vector<Registered>& Groups() {
  static std::vector<Registered> groups;
  return groups;
}

}  // namespace

FigureGroup::FigureGroup(int order, const char* name, void (*add)(Suite&)) {
  Groups().push_back({order, name, add});
}

void AddRegisteredFigures(Suite& suite) {
  // Sorting works on a copy and leaves the registry as it was. The name breaks ties between equal
  // numbers, so the order does not depend on how the files were linked.
  std::vector<Registered> groups = Groups();
  std::sort(groups.begin(), groups.end(), [](const Registered& a, const Registered& b) {
    return std::tie(a.order, a.name) < std::tie(b.order, b.name);
  });
  for (const Registered& group : groups) group.add(suite);
}

}  // namespace dovetail::bench
