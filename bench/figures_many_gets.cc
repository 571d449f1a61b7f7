// Read-only gets of many small files, one GetFile call each through
// `dovetail run`, into an emptied working folder, beside the fair peer
// asking the same requests and writing each file durably. The counts show
// whether the time per file stays flat as the folder and the local cache
// grow (200, 2,000 and 10,000 files of 4 KiB in one vault folder).
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/suite.h"

namespace dovetail::bench {
namespace {

namespace fs = std::filesystem;

std::string FileName(int i) { return "f" + std::to_string(100000 + i) + ".prt"; }

}  // namespace

DOVETAIL_BENCH_FIGURES(35, "many-gets") {
  for (int count : {200, 2000, 10000}) {
    const std::string tag = "gets" + std::to_string(count);
    const std::string dir = suite.dir();
    const std::string work = dir + "/" + tag + "-work", peerOut = dir + "/" + tag + "-peer";
    const std::string script = dir + "/" + tag + ".calls";
    Side component{"component",
                   Shell("rm -rf " + Quoted(work) + " && mkdir -p " + Quoted(work) + " && exec " +
                         Quoted(suite.cli()) + " run --ui headless " + Quoted(script)),
                   suite.componentEnv(), dir + "/" + tag + ".out"};
    Figure figure{std::to_string(count) + " read-only gets of 4 KiB files, fair peer", component,
                  {}, {}};
    figure.prepare = [&suite, count, tag, work, peerOut, script, component](Figure& self) {
      WebServer& web = suite.web();
      const std::string folder = web.root() + "/many";
      fs::create_directories(folder);
      for (int i = 0; i < count; ++i) {
        if (!fs::exists(folder + "/" + FileName(i))) {
          WriteRandomFile(folder + "/" + FileName(i), 4096, 5000 + i);
        }
      }
      std::ofstream calls(script);
      calls << "Init 4 \"" << web.http("/siltmarsh") << "\"\n"
            << "SetWorkingFolder \"/Main/many\" \"" << work << "\"\n";
      for (int i = 0; i < count; ++i) {
        calls << "GetFile \"/Main/many/" << FileName(i) << "\" &local=\"\" 16 \"\"\n";  // READONLY
      }
      calls.close();
      // One run of the component tells the requests the peer asks.
      std::uintmax_t offset = web.LogSize();
      if (RunProcess(component.argv, component.env, component.out).status != 0) return false;
      std::vector<PeerRequest> requests;
      for (const std::string& target : web.TargetsSince(offset)) {
        PeerRequest request{"GET", web.http(target), "", ""};
        if (target.find(".asp") == std::string::npos) {
          request.output = peerOut + "/" + target.substr(target.rfind('/') + 1);
        }
        requests.push_back(request);
      }
      if (requests.size() < static_cast<std::size_t>(count)) return false;
      Side peer = suite.FairPeer(tag, requests);
      std::string command =
          "rm -rf " + Quoted(peerOut) + " && mkdir -p " + Quoted(peerOut) + " && exec";
      for (const std::string& arg : peer.argv) command += " " + Quoted(arg);
      peer.argv = Shell(command);
      self.peer = peer;
      return true;
    };
    suite.Add(figure);
  }
}

}  // namespace dovetail::bench
