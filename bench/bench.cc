// dovetail_bench: the component's figures beside their peers, measured in one
// run on this machine. It starts its own web server (nginx, from the
// distribution) on loopback, and `dovetail serve` for the figures that need
// a vault, makes its files in a scratch folder, and runs every side of every
// figure as a process of its own, timed on the wall clock and weighed by that
// process's own peak memory (wait4), interleaving the component and its peer
// over the repetitions. The figures come from the bench/figures_*.cc files
// (bench/suite.h).
//
//   dovetail_bench [--repeat N] [--large-mb N] [--only NAME] [--dir DIR] [--keep] [--list]
//
// Needs nginx, curl, dd and openssl on PATH.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "bench/suite.h"

namespace dovetail::bench {
namespace {

namespace fs = std::filesystem;

// Works on a copy, so the caller's order is kept. With an even count it takes the upper of the two
// middle values: 1, 2, 3, 4 gives 3. An empty list gives 0, as with --repeat 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Report(const Figure& f, const std::vector<Run>& mine, const std::vector<Run>& theirs) {
  std::vector<double> a, b, ra, rb;
  for (const Run& r : mine) a.push_back(r.seconds), ra.push_back(static_cast<double>(r.peakKiB));
  for (const Run& r : theirs) b.push_back(r.seconds), rb.push_back(static_cast<double>(r.peakKiB));
  char line[512];
  if (f.peer) {
    std::snprintf(line, sizeof line, "%-44s %9.3f s %7.1f MiB | %-12s %9.3f s %7.1f MiB | %5.2fx",
                  f.name.c_str(), Median(a), Median(ra) / 1024, f.peer->label.c_str(), Median(b),
                  Median(rb) / 1024, Median(b) > 0 ? Median(a) / Median(b) : 0.0);
  } else {
    std::snprintf(line, sizeof line, "%-44s %9.3f s %7.1f MiB", f.name.c_str(), Median(a),
                  Median(ra) / 1024);
  }
  std::cout << line << std::endl;
}

}  // namespace
}  // namespace dovetail::bench

int main(int argc, char** argv) {
  using namespace dovetail::bench;
  CLI::App app{"dovetail_bench: the component's figures beside their peers, in one run"};
  int repeat = 5;
  std::int64_t largeMb = 1024;
  std::string only;
  bool keep = false, list = false;
  // On tmpfs by default, so that figures show the component and not the
  // disk's flushes (every download is flushed before it replaces a file).
  std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
  app.add_option("--repeat", repeat, "Rounds per figure (medians are reported)");
  app.add_option("--large-mb", largeMb, "Size of the large file in MiB");
  app.add_option("--only", only, "Run only the figures whose name contains this text");
  app.add_flag("--keep", keep, "Keep the scratch folder");
  app.add_flag("--list", list, "Print the figures' names and run nothing");
  app.add_option("--dir", base, "Where the scratch folder goes (default /dev/shm)");
  CLI11_PARSE(app, argc, argv);
  std::string scratch = base + "/dovetail-bench-XXXXXX";
  if (mkdtemp(scratch.data()) == nullptr) return 1;
  const std::string dir = scratch;
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);  // nginx's workers read it

  WebServer web(dir);
  fs::create_directories(web.root() + "/upload");
  fs::permissions(web.root() + "/upload", fs::perms::all);  // nginx's workers write there
  const std::string registry = dir + "/registry";
  fs::create_directories(registry);
  Suite suite(dir, DOVETAIL_BUILD_DIR, web,
              {{"DOVETAIL_REGISTRY_DIR", registry}, {"DOVETAIL_CA_FILE", web.cert()}, {"TMP", dir}});
  suite.setLargeMb(largeMb);
  AddRegisteredFigures(suite);
  if (list) {
    for (const Figure& f : suite.figures()) std::cout << f.name << "\n";
    if (!keep) fs::remove_all(dir);
    return 0;
  }
  if (!web.Accepting()) {
    std::cerr << "nginx did not start (see " << dir << "/nginx.err)\n";
    return 1;
  }
  RunProcess({suite.cli(), "register"}, suite.componentEnv());

  std::cout << "figure                                       component  peak     | peer         time        peak     | ratio\n";
  for (Figure& f : suite.figures()) {
    if (!only.empty() && f.name.find(only) == std::string::npos) continue;
    if (f.prepare && !f.prepare(f)) {
      std::cout << f.name << ": skipped (could not be prepared)\n";
      continue;
    }
    std::vector<Run> mine, theirs;
    bool failed = false;
    for (int i = 0; i < repeat && !failed; ++i) {
      mine.push_back(RunProcess(f.component.argv, f.component.env, f.component.out));
      if (f.peer) theirs.push_back(RunProcess(f.peer->argv, f.peer->env, f.peer->out));
      failed = mine.back().status != 0 || (f.peer && theirs.back().status != 0);
    }
    if (failed) {
      std::cout << f.name << ": FAILED (component exit " << mine.back().status << ", peer exit "
                << (theirs.empty() ? 0 : theirs.back().status) << ")\n";
      continue;
    }
    Report(f, mine, theirs);
  }
  if (!keep) fs::remove_all(dir);
  return 0;
}
