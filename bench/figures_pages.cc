// Page questions through the command line's script host (GetURL), beside
// curl asking the same targets in one process.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/suite.h"

namespace dovetail::bench {
namespace {

namespace fs = std::filesystem;

void AddPageScript(Suite& suite, const std::string& name, const std::string& page, int count,
                   std::int64_t pageBytes) {
  const std::string script = suite.dir() + "/" + name + ".calls";
  Figure f{name,
           {"component", {suite.cli(), "run", "--ui", "headless", script}, suite.componentEnv(),
            suite.dir() + "/" + name + ".out"},
           {},
           {}};
  f.prepare = [&suite, name, script, page, count, pageBytes](Figure& self) {
    WebServer& web = suite.web();
    fs::create_directories(web.root() + "/vault");
    fs::create_directories(suite.dir() + "/got");
    WriteRandomFile(web.root() + "/vault/" + page, pageBytes, 3);
    std::ofstream calls(script);
    calls << "Init 4 \"" << web.http("/siltmarsh") << "\"\n";
    for (int i = 0; i < count; ++i) calls << "GetURL \"" << page << "\" \"/Main/docs\" &page\n";
    calls.close();
    std::uintmax_t offset = web.LogSize();
    RunProcess(self.component.argv, self.component.env, self.component.out);
    std::vector<std::string> urls;
    for (const std::string& target : web.TargetsSince(offset)) urls.push_back(web.http(target));
    if (urls.size() < static_cast<std::size_t>(count)) return false;
    self.peer = Side{"curl -K", {"curl", "-sf", "-K", suite.CurlConfig(name, urls, {suite.dir() + "/got/page"})}, {}};
    return true;
  };
  suite.Add(f);
}

}  // namespace

DOVETAIL_BENCH_FIGURES(20, "pages") {
  AddPageScript(suite, "5000 page questions, one connection", "ping.txt", 5000, 4);
  AddPageScript(suite, "20 page answers of 20 MiB (GetURL)", "large-page.txt", 20, 20 << 20);

  // A hostile server's page answer far above the answer limit: the call must
  // fail (exit status 1) without taking the answer into memory; the figure
  // is the component's own time and peak memory.
  const std::string script = suite.dir() + "/hostile-page.calls";
  Figure hostile{"page answer of 300 MiB, refused (GetURL)",
                 {"component",
                  Shell(Quoted(suite.cli()) + " run --ui headless " + Quoted(script) + " > " +
                        Quoted(script + ".out") + "; test $? -eq 1"),
                  suite.componentEnv()},
                 std::nullopt,
                 {}};
  hostile.prepare = [&suite, script](Figure&) {
    WebServer& web = suite.web();
    std::filesystem::create_directories(web.root() + "/vault");
    WriteRandomFile(web.root() + "/vault/hostile-page.txt", std::int64_t{300} << 20, 4);
    std::ofstream(script) << "Init 4 \"" << web.http("/siltmarsh") << "\"\n"
                          << "GetURL \"hostile-page.txt\" \"/Main/docs\" &page\n";
    return true;
  };
  suite.Add(hostile);
}

}  // namespace dovetail::bench
