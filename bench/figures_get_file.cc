// GetFile of an assembly with its 200 linked parts of 4 KiB, each local copy
// new (the working folder is emptied before each round), beside curl asking
// the same targets into new files and the fair peer writing each durably.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/suite.h"

namespace dovetail::bench {
namespace {

namespace fs = std::filesystem;

// The URLs the component asked for (filled by the first prepare), shared by
// the curl and the fair-peer figures.
struct AssemblyGet {
  std::vector<std::string> urls;
};

}  // namespace

DOVETAIL_BENCH_FIGURES(30, "get-file") {
  const std::string dir = suite.dir();
  const std::string work = dir + "/assembly-work", curlOut = dir + "/assembly-curl";
  const std::string peerOut = dir + "/assembly-peer";
  const std::string script = dir + "/assembly.calls";
  Side component{"component",
                 Shell("rm -rf " + Quoted(work) + " && mkdir -p " + Quoted(work) + " && exec " +
                       Quoted(suite.cli()) + " run --ui headless " + Quoted(script)),
                 suite.componentEnv(), dir + "/assembly.out"};
  auto sent = std::make_shared<AssemblyGet>();
  // Runs the component once and keeps the targets it asked.
  auto record = [&suite, work, script, component, sent]() {
    if (!sent->urls.empty()) return true;
    WebServer& web = suite.web();
    fs::create_directories(web.root() + "/asm");
    std::ofstream links(web.linksFile());
    links << "<links><parts>";
    for (int i = 0; i < 200; ++i) {
      std::string name = "part" + std::to_string(1000 + i) + ".prt";
      WriteRandomFile(web.root() + "/asm/" + name, 4096, 100 + i);
      links << "<file><name>" << name << "</name><vpath>/Main/asm/</vpath><guid>{" << i
            << "}</guid></file>";
    }
    links << "</parts></links>";
    links.close();
    WriteRandomFile(web.root() + "/asm/asm.asm", 4096, 99);
    std::ofstream calls(script);
    calls << "Init 4 \"" << web.http("/siltmarsh") << "\"\n"
          << "SetWorkingFolder \"/Main/asm\" \"" << work << "\"\n"
          << "GetFile \"/Main/asm/asm.asm\" &local=\"\" 48 \"\"\n";  // READONLY | LINKEDFILES
    calls.close();
    std::uintmax_t offset = web.LogSize();
    if (RunProcess(component.argv, component.env, component.out).status != 0) return false;
    for (const std::string& target : web.TargetsSince(offset)) sent->urls.push_back(web.http(target));
    return sent->urls.size() >= 600;
  };

  Figure withCurl{"GetFile of 200 linked parts of 4 KiB", component, {}, {}};
  withCurl.prepare = [&suite, curlOut, record, sent](Figure& self) {
    if (!record()) return false;
    std::vector<std::string> outputs;
    for (std::size_t i = 0; i < sent->urls.size(); ++i) outputs.push_back(curlOut + "/" + std::to_string(i));
    self.peer = Side{"curl -K",
                     Shell("rm -rf " + Quoted(curlOut) + " && mkdir -p " + Quoted(curlOut) +
                           " && exec curl -sf -K " +
                           Quoted(suite.CurlConfig("assembly", sent->urls, outputs))),
                     {}};
    return true;
  };
  suite.Add(withCurl);

  // The same against the fair peer: the downloads (the parts' contents) go
  // to new files written durably, the page answers are read and dropped.
  Figure withPeer{"GetFile of 200 linked parts, fair peer", component, {}, {}};
  withPeer.prepare = [&suite, peerOut, record, sent](Figure& self) {
    if (!record()) return false;
    std::vector<PeerRequest> requests;
    for (const std::string& url : sent->urls) {
      PeerRequest request{"GET", url, "", ""};
      if (url.find(".asp") == std::string::npos) {
        request.output = peerOut + "/" + url.substr(url.rfind('/') + 1);
      }
      requests.push_back(request);
    }
    Side peer = suite.FairPeer("assembly", requests);
    std::string command = "rm -rf " + Quoted(peerOut) + " && mkdir -p " + Quoted(peerOut) + " && exec";
    for (const std::string& arg : peer.argv) command += " " + Quoted(arg);
    peer.argv = Shell(command);
    self.peer = peer;
    return true;
  };
  suite.Add(withPeer);
}

}  // namespace dovetail::bench
