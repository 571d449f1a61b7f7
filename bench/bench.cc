// dovetail_bench: the component's figures beside their peers, measured in one
// run on this machine. It starts its own web server (nginx, from the
// distribution) on loopback, makes its files in a scratch folder, and runs
// every side of every figure as a process of its own, timed on the wall clock
// and weighed by that process's own peak memory (wait4), interleaving the
// component and its peer over the repetitions.
//
//   dovetail_bench [--repeat N] [--large-mb N] [--only NAME] [--dir DIR] [--keep]
//
// Needs nginx, curl, dd and openssl on PATH.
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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace dovetail::bench {
namespace {

namespace fs = std::filesystem;

// The defaults describe a process that never started: status -1 is not 0, so the main loop counts
// it as a failure.
struct Run {
  double seconds = 0;
  // In KiB because Linux reports ru_maxrss in that unit.
  long peakKiB = 0;
  int status = -1;
};

// One process: argv[0] found on PATH, `env` added to this process's
// environment, standard output into `out` (or /dev/null).
Run RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& out = "/dev/null") {
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // An inherited variable that `env` also names is left out, so the child sees each such name
    // once, with the value from `env`.
    if (env.count(entry.substr(0, entry.find('='))) == 0) envText.push_back(entry);
  }
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The pointers are taken only after envText is complete; a later push_back could move the
  // strings and leave them dangling.
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is redirected; error messages of the child still reach this program's
  // terminal.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Run run;
  // Taken before the spawn, so the cost of starting the process is part of the figure, for the
  // component and its peer alike.
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // posix_spawnp returns an error number and not -1, so 0 is the only success; otherwise `run`
  // keeps its defaults.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child; getrusage with RUSAGE_CHILDREN would give the
    // largest peak of all children so far.
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    // A child ended by a signal gets 128 plus the signal number, as in a shell: SIGKILL (9)
    // becomes 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which makes bind pick an unused one; getsockname then reads back which it
  // was.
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
  // One block of at most 1 MiB is made and written repeatedly, which keeps memory small for large
  // files. A 4096-byte file gets a block of just that size.
  std::string block(std::min<std::int64_t>(bytes, 1 << 20), '\0');
  // The same seed gives the same bytes in every run, so results can be compared between runs.
  std::mt19937 random(seed);
  for (char& c : block) c = static_cast<char>('a' + random() % 26);
  for (std::int64_t written = 0; written < bytes;) {
    std::size_t piece = static_cast<std::size_t>(std::min<std::int64_t>(block.size(), bytes - written));
    // The first byte changes with each MiB, so neighbouring blocks differ: 'A' at offset 0, 'B' at
    // 1 MiB, and 'A' again at 26 MiB.
    block[0] = static_cast<char>('A' + (written >> 20) % 26);
    out.write(block.data(), static_cast<std::streamsize>(piece));
    written += static_cast<std::int64_t>(piece);
  }
}

// nginx serving `root` over http and https, with PUT allowed under /upload/
// and the vault's configuration page answered for the component.
class WebServer {
 public:
  // Picks the ports and makes the certificate first, since the configuration names both, then
  // starts nginx and waits until it answers. A failed start is not reported here; main asks
  // Accepting() once more.
  explicit WebServer(const std::string& dir) : dir_(dir) {
    httpPort_ = FreePort();
    httpsPort_ = FreePort();
    // A self-signed certificate that both sides are told to trust. The address must be in
    // subjectAltName because clients check an IP address there.
    RunProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                dir + "/key.pem", "-out", cert()},
               {}, "/dev/null");
    std::ofstream conf(dir + "/nginx.conf");
    // "daemon off" keeps nginx the direct child, so pid_ is the process to signal and wait for.
    // The log format writes the bare request target, one per line, which TargetsSince relies on.
    // The keepalive limit is far above the 5000 requests of the longest figure, so nginx does not
    // close the connection midway.
    conf << "daemon off;\nworker_processes 1;\npid " << dir << "/nginx.pid;\n"
         << "error_log " << dir << "/error.log;\n"
         << "events { worker_connections 256; }\n"
         << "http {\n  log_format bench '$request_uri';\n"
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
    // Closing flushes the text; nginx must find the whole file when it starts.
    conf.close();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir + "/nginx.err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Named variables, because `args` keeps pointers into them until the spawn.
    std::string prefix = dir + "/", config = dir + "/nginx.conf";
    const char* args[] = {"nginx", "-p", prefix.c_str(), "-c", config.c_str(), nullptr};
    if (posix_spawnp(&pid_, "nginx", &actions, nullptr, const_cast<char**>(args), environ) != 0) {
      // Zero tells the destructor that there is no process to signal.
      pid_ = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Tries up to 200 times with 10 ms between tries, so a server that never answers costs two
    // seconds plus the time of the curl runs.
    for (int i = 0; i < 200 && !Accepting(); ++i) usleep(10000);
  }
  ~WebServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGQUIT);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool Accepting() const {
    // With -f curl exits with an error on an HTTP error status, so 0 means that the page was
    // really served. Every probe also adds a line to the access log, which is why figures read
    // LogSize just before the run they study.
    return RunProcess({"curl", "-sf", "-o", "/dev/null", http("/siltmarsh/RorUvaradud/GetConfig.asp")},
                      {})
               .status == 0;
  }
  std::string http(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
  }
  std::string https(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
  }
  std::string cert() const { return dir_ + "/cert.pem"; }
  std::string accessLog() const { return dir_ + "/access.log"; }
  std::string root() const { return dir_ + "/www"; }
  // The answer of the links page (any query): the linked files of an assembly.
  std::string linksFile() const { return dir_ + "/links.xml"; }

  // The targets requested since the log was `offset` bytes long.
  std::vector<std::string> TargetsSince(std::uintmax_t offset) const {
    std::ifstream log(accessLog());
    log.seekg(static_cast<std::streamoff>(offset));
    std::vector<std::string> targets;
    for (std::string line; std::getline(log, line);) targets.push_back(line);
    return targets;
  }
  std::uintmax_t LogSize() const {
    // A log that does not exist yet counts as empty instead of throwing.
    std::error_code ec;
    std::uintmax_t size = fs::file_size(accessLog(), ec);
    return ec ? 0 : size;
  }

 private:
  std::string dir_;
  int httpPort_ = 0;
  int httpsPort_ = 0;
  pid_t pid_ = 0;
};

// One command to be timed, with the variables to add to its environment and the file that takes
// its standard output.
struct Side {
  std::string label;
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;
  std::string out = "/dev/null";
};

// Without a peer only the component's time and memory are printed. The component's command may
// name files that do not exist until `prepare` has run.
struct Figure {
  std::string name;
  Side component;
  std::optional<Side> peer;
  // Run once before the timed rounds; may fill in the peer (from what the
  // component sent). False skips the figure.
  std::function<bool(Figure&)> prepare;
};

// Works on a copy, so the caller's order is kept. With an even count it takes the upper of the two
// middle values: 1, 2, 3, 4 gives 3. An empty list gives 0, as with --repeat 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The last column is the component's median time divided by the peer's, so 2 s against 4 s prints
// 0.50x and a value below 1 means the component was faster. A peer median of zero prints 0 instead
// of dividing by it.
void Report(const Figure& f, const std::vector<Run>& mine, const std::vector<Run>& theirs) {
  std::vector<double> a, b, ra, rb;
  // Peaks are collected in KiB and divided by 1024 when printed as MiB.
  for (const Run& r : mine) a.push_back(r.seconds), ra.push_back(static_cast<double>(r.peakKiB));
  for (const Run& r : theirs) b.push_back(r.seconds), rb.push_back(static_cast<double>(r.peakKiB));
  char line[512];
  if (f.peer) {
    std::snprintf(line, sizeof line, "%-34s %9.3f s %7.1f MiB | %-8s %9.3f s %7.1f MiB | %5.2fx",
                  f.name.c_str(), Median(a), Median(ra) / 1024, f.peer->label.c_str(), Median(b),
                  Median(rb) / 1024, Median(b) > 0 ? Median(a) / Median(b) : 0.0);
  } else {
    std::snprintf(line, sizeof line, "%-34s %9.3f s %7.1f MiB", f.name.c_str(), Median(a),
                  Median(ra) / 1024);
  }
  std::cout << line << std::endl;
}

// A curl config that asks for `targets` in one process, in order, over one
// kept connection, writing each answer to `output`.
std::string CurlConfig(const std::string& path, const std::vector<std::string>& urls,
                       const std::vector<std::string>& outputs) {
  std::ofstream config(path);
  for (std::size_t i = 0; i < urls.size(); ++i) {
    // Outputs are reused in turn when there are fewer of them than URLs, so a single name serves
    // for every answer.
    config << "url = \"" << urls[i] << "\"\noutput = \"" << outputs[i % outputs.size()] << "\"\n";
  }
  // The stream is closed as the function returns, so the file is complete before any curl reads
  // it.
  return path;
}

}  // namespace
}  // namespace dovetail::bench

int main(int argc, char** argv) {
  using namespace dovetail::bench;
  CLI::App app{"dovetail_bench: the component's figures beside their peers, in one run"};
  int repeat = 5;
  long largeMb = 1024;
  std::string only;
  bool keep = false;
  // On tmpfs by default, so that figures show the component and not the
  // disk's flushes (every download is flushed before it replaces a file).
  std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
  app.add_option("--repeat", repeat, "Rounds per figure (medians are reported)");
  app.add_option("--large-mb", largeMb, "Size of the large file in MiB");
  app.add_option("--only", only, "Run only the figures whose name contains this text");
  app.add_flag("--keep", keep, "Keep the scratch folder");
  app.add_option("--dir", base, "Where the scratch folder goes (default /dev/shm)");
  // Returns from main on --help or a bad option, so nothing has been created by then.
  CLI11_PARSE(app, argc, argv);
  // Built after parsing, so that --dir takes effect; mkdtemp then replaces the X's in this very
  // string.
  std::string scratch = base + "/dovetail-bench-XXXXXX";

  const std::string bin = DOVETAIL_BUILD_DIR;
  const std::string driver = bin + "/bench/dovetail_bench_driver";
  const std::string cli = bin + "/tools/dovetail";
  if (mkdtemp(scratch.data()) == nullptr) return 1;
  const std::string dir = scratch;
  // mkdtemp creates the folder with access for its owner only.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);  // nginx's workers read it
  // Declared before the figures, whose `prepare` functions refer to it.
  WebServer server(dir);
  fs::create_directories(server.root() + "/vault/small");
  fs::create_directories(server.root() + "/upload");
  fs::permissions(server.root() + "/upload", fs::perms::all);  // nginx's workers write there
  fs::create_directories(dir + "/got");
  // The scratch folder is left in place on this path, so that nginx.err can still be read.
  if (!server.Accepting()) {
    std::cerr << "nginx did not start (see " << dir << "/nginx.err)\n";
    return 1;
  }
  const std::string registry = dir + "/registry";
  fs::create_directories(registry);
  // Added to the component's runs only; curl gets the certificate on its command line instead.
  std::map<std::string, std::string> componentEnv = {{"DOVETAIL_REGISTRY_DIR", registry},
                                                     {"DOVETAIL_CA_FILE", server.cert()},
                                                     {"TMP", dir}};
  RunProcess({cli, "register"}, componentEnv);

  std::vector<Figure> figures;
  auto smallDownloads = [&](const std::string& name, bool tls) {
    Figure f{name, {"component", {driver, "download-list", dir + "/" + name + ".list"}, componentEnv}, {}, {}};
    // `name` and `tls` are captured by value because `prepare` runs in the loop at the end of
    // main, long after this call has returned. What is captured by reference lives in main.
    f.prepare = [&, name, tls](Figure& self) {
      std::ofstream list(dir + "/" + name + ".list");
      std::vector<std::string> urls, outputs;
      for (int i = 0; i < 500; ++i) {
        std::string file = "/vault/small/" + std::to_string(i) + ".bin";
        // The http and https figures share these files, so whichever runs first makes them. The
        // index is the seed, which gives each file its own content.
        if (!fs::exists(server.root() + file)) WriteRandomFile(server.root() + file, 4096, i);
        std::string url = tls ? server.https(file) : server.http(file);
        std::string out = dir + "/got/" + std::to_string(i) + ".bin";
        list << url << " " << out << "\n";
        urls.push_back(url);
        outputs.push_back(out);
      }
      // The peer fetches the same URLs in the same order into the same files, in one process like
      // the component.
      self.peer = Side{"curl -K", {"curl", "-sf", "--cacert", server.cert(), "-K",
                                   CurlConfig(dir + "/" + name + ".curl", urls, outputs)}, {}};
      return true;
    };
    figures.push_back(f);
  };
  smallDownloads("500 downloads of 4 KiB, http", false);
  smallDownloads("500 downloads of 4 KiB, https", true);

  const std::string large = server.root() + "/vault/large.bin";
  // Three figures use this file and --only may select any of them, so each asks for it and the
  // first one makes it. The shift turns MiB into bytes: 1024 << 20 is 1073741824.
  auto makeLarge = [&] {
    if (!fs::exists(large)) WriteRandomFile(large, largeMb << 20, 1);
    return true;
  };
  figures.push_back({"download of the large file",
                     {"component", {driver, "download-list", dir + "/large.list"}, componentEnv},
                     Side{"curl -o", {"curl", "-sf", "-o", dir + "/got/large.bin", server.http("/vault/large.bin")}, {}},
                     [&](Figure&) {
                       makeLarge();
                       // The unnamed stream closes at the end of this statement, so the list is
                       // complete before the timed run.
                       std::ofstream(dir + "/large.list")
                           << server.http("/vault/large.bin") << " " << dir << "/got/large.bin\n";
                       return true;
                     }});
  // Each side uploads to its own target, so neither replaces the other's file.
  figures.push_back({"upload of the large file",
                     {"component", {driver, "upload", large, server.http("/upload/large.bin")}, componentEnv},
                     Side{"curl -T", {"curl", "-sf", "-T", large, server.http("/upload/large-curl.bin")}, {}},
                     [&](Figure&) { return makeLarge(); }});
  // dd reads the same file and computes nothing, so the ratio shows what the checksum costs beyond
  // reading.
  figures.push_back({"HasChanged checksum of the large file (warm)",
                     {"component", {driver, "checksum", large}, componentEnv},
                     Side{"dd bs=1M", {"dd", "if=" + large, "of=/dev/null", "bs=1M", "status=none"}, {}},
                     [&](Figure&) { return makeLarge(); }});

  // Page questions through the command line's script host, and the same
  // targets asked by curl in one process.
  auto pageScript = [&](const std::string& name, const std::string& page, int count,
                        std::int64_t pageBytes) {
    std::string script = dir + "/" + name + ".calls";
    Figure f{name, {"component", {cli, "run", "--ui", "headless", script}, componentEnv, dir + "/" + name + ".out"}, {}, {}};
    f.prepare = [&, script, page, count, pageBytes](Figure& self) {
      fs::create_directories(server.root() + "/vault");
      WriteRandomFile(server.root() + "/vault/" + page, pageBytes, 3);
      std::ofstream calls(script);
      calls << "Init 4 \"" << server.http("/siltmarsh") << "\"\n";
      for (int i = 0; i < count; ++i) calls << "GetURL \"" << page << "\" \"/Main/docs\" &page\n";
      // The script must be on disk before the untimed run below reads it.
      calls.close();
      // Remembers where the log ends, so that only the requests of the next run are picked up, not
      // earlier figures or probes.
      std::uintmax_t offset = server.LogSize();
      // An untimed run whose only use is to show which targets the component asks for; curl then
      // repeats exactly those.
      RunProcess(self.component.argv, self.component.env, self.component.out);
      std::vector<std::string> urls;
      for (const std::string& target : server.TargetsSince(offset)) urls.push_back(server.http(target));
      // Each call should cause at least one request. Fewer than that means the calls did not get
      // through, and a comparison would be meaningless.
      if (urls.size() < static_cast<std::size_t>(count)) return false;
      self.peer = Side{"curl -K", {"curl", "-sf", "-K", CurlConfig(script + ".curl", urls, {dir + "/got/page"})}, {}};
      return true;
    };
    figures.push_back(f);
  };
  pageScript("5000 page questions, one connection", "ping.txt", 5000, 4);
  pageScript("20 page answers of 20 MiB (GetURL)", "large-page.txt", 20, 20 << 20);

  // GetFile of an assembly with its 200 linked parts of 4 KiB, each local
  // copy new (the working folder is emptied before each round), beside curl
  // asking the same targets into new files.
  {
    // Local to this block, so `prepare` below captures them by value; it runs after the block has
    // ended.
    const std::string work = dir + "/assembly-work", curlOut = dir + "/assembly-curl";
    const std::string script = dir + "/assembly.calls";
    // Emptying the folder is part of the timed command on both sides. "exec" replaces the shell,
    // so the exit status and peak memory are those of the component and not of a waiting shell.
    Figure f{"GetFile of 200 linked parts of 4 KiB",
             {"component",
              {"sh", "-c",
               "rm -rf '" + work + "' && mkdir -p '" + work + "' && exec '" + cli +
                   "' run --ui headless '" + script + "'"},
              componentEnv,
              dir + "/assembly.out"},
             {},
             {}};
    f.prepare = [&, work, curlOut, script](Figure& self) {
      fs::create_directories(server.root() + "/asm");
      std::ofstream links(server.linksFile());
      links << "<links><parts>";
      for (int i = 0; i < 200; ++i) {
        // Adding 1000 keeps the names equally long, from part1000.prt to part1199.prt. The seeds
        // start at 100, so no part repeats the assembly's own content, made with 99.
        std::string name = "part" + std::to_string(1000 + i) + ".prt";
        WriteRandomFile(server.root() + "/asm/" + name, 4096, 100 + i);
        links << "<file><name>" << name << "</name><vpath>/Main/asm/</vpath><guid>{" << i
              << "}</guid></file>";
      }
      links << "</parts></links>";
      // nginx serves this file as the answer of the links page, so it has to be complete before
      // the run below.
      links.close();
      WriteRandomFile(server.root() + "/asm/asm.asm", 4096, 99);
      std::ofstream calls(script);
      calls << "Init 4 \"" << server.http("/siltmarsh") << "\"\n"
            << "SetWorkingFolder \"/Main/asm\" \"" << work << "\"\n"
            << "GetFile \"/Main/asm/asm.asm\" &local=\"\" 48 \"\"\n";  // READONLY | LINKEDFILES
      calls.close();
      std::uintmax_t offset = server.LogSize();
      // Unlike the page figures, this one also needs the untimed run to succeed before its
      // requests are used.
      if (RunProcess(self.component.argv, self.component.env, self.component.out).status != 0) {
        return false;
      }
      std::vector<std::string> urls, outputs;
      for (const std::string& target : server.TargetsSince(offset)) {
        urls.push_back(server.http(target));
        // The number of names so far makes the next one, 0, 1, 2 and so on, so every answer goes
        // to a new file, as on the component's side.
        outputs.push_back(curlOut + "/" + std::to_string(outputs.size()));
      }
      // That is three times the number of parts; a run with fewer requests is not taken as the
      // full work, and the figure is skipped.
      if (urls.size() < 600) return false;
      self.peer = Side{"curl -K",
                       {"sh", "-c",
                        "rm -rf '" + curlOut + "' && mkdir -p '" + curlOut + "' && exec curl -sf -K '" +
                            CurlConfig(script + ".curl", urls, outputs) + "'"},
                       {}};
      return true;
    };
    figures.push_back(f);
  }

  const std::string doc = dir + "/large.doc";
  // Both sides are given the same document, which is made once before the rounds.
  figures.push_back({"property store into a 200 MiB document",
                     {"component", {driver, "store-property", doc}, componentEnv},
                     Side{"copy+fsync+rename", {driver, "plain-copy", doc}, {}},
                     [&](Figure&) {
                       // Made by a child: a large parent would lend its peak memory to
                       // every process it starts.
                       return RunProcess({driver, "make-document", doc, "200"}, {}).status == 0;
                     }});
  // create_directories returns true only when it made the folder, which holds here because the
  // scratch folder is new.
  figures.push_back({"local cache, 1000 SetEntry",
                     {"component", {driver, "cache-set", dir + "/cache", "1000"}, componentEnv},
                     std::nullopt,
                     [&](Figure&) { return fs::create_directories(dir + "/cache"); }});

  std::cout << "figure                              component  peak     | peer     time        peak     | ratio\n";
  for (Figure& f : figures) {
    // Checked before `prepare`, so figures that are not wanted cost no files and no untimed runs.
    if (!only.empty() && f.name.find(only) == std::string::npos) continue;
    if (f.prepare && !f.prepare(f)) {
      std::cout << f.name << ": skipped (the component cannot do it yet)\n";
      continue;
    }
    std::vector<Run> mine, theirs;
    bool failed = false;
    // Component and peer take turns, so a slow spell of the machine touches both. The first
    // failure on either side ends the rounds.
    for (int i = 0; i < repeat && !failed; ++i) {
      mine.push_back(RunProcess(f.component.argv, f.component.env, f.component.out));
      if (f.peer) theirs.push_back(RunProcess(f.peer->argv, f.peer->env, f.peer->out));
      failed = mine.back().status != 0 || (f.peer && theirs.back().status != 0);
    }
    if (failed) {
      // The status shown is the component's, so "exit 0" means that it was the peer that failed.
      std::cout << f.name << ": FAILED (exit " << mine.back().status << ")\n";
      continue;
    }
    Report(f, mine, theirs);
  }
  if (!keep) fs::remove_all(dir);
  // Skipped and failed figures do not change the exit status; they show only in the printed lines.
  return 0;
}
