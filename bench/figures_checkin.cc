// Check-ins through `dovetail run` into `dovetail serve`: a folder of 1,000
// files of 2 KiB beside curl PUTting the same files to nginx's WebDAV on one
// connection, and one large file beside `curl -T` to nginx and a sync of
// what it stored. Every round checks into a new vault folder or name.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/suite.h"

namespace dovetail::bench {
namespace {

namespace fs = std::filesystem;

std::string SessionCalls(const std::string& url) {
  return std::string("SetUserName \"") + Suite::kVaultUser + "\"\nSetPassword \"" +
         Suite::kVaultPassword + "\"\nInit 4 \"" + url + "\"\n";
}

}  // namespace

DOVETAIL_BENCH_FIGURES(40, "check-in") {
  const int kFiles = 1000;
  const std::string source = suite.dir() + "/checkin-small";
  Figure small{"check-in of 1000 files of 2 KiB", {}, {}, {}};
  small.prepare = [&suite, source, kFiles](Figure& self) {
    std::string url = suite.VaultUrl();
    if (url.empty()) return false;
    fs::create_directories(source);
    std::vector<std::string> urls, files;
    for (int i = 0; i < kFiles; ++i) {
      std::string name = "file" + std::to_string(i) + ".dat";
      WriteRandomFile(source + "/" + name, 2048, 1000 + i);
      urls.push_back(suite.web().http("/upload/small/" + name));
      files.push_back(source + "/" + name);
    }
    self.component = suite.ScriptRounds(
        "checkin-small", SessionCalls(url) + "NewItem \"/vault/\" &name=\"round@ROUND@\" 1\n" +
                             "CHECKIN \"" + source + "\" \"/vault/round@ROUND@/\" \"\" 36 \"1\" \"bench\"\n");
    // curl -K: an upload-file and a url per file, in order, one connection.
    const std::string config = suite.dir() + "/checkin-small.curl";
    std::ofstream out(config);
    for (int i = 0; i < kFiles; ++i) {
      out << "upload-file = \"" << files[i] << "\"\nurl = \"" << urls[i] << "\"\noutput = \"/dev/null\"\n";
    }
    self.peer = Side{"curl -K", {"curl", "-sf", "-K", config}, {}};
    return true;
  };
  suite.Add(small);

  Figure large{"check-in of the large file", {}, {}, {}};
  large.prepare = [&suite](Figure& self) {
    std::string url = suite.VaultUrl();
    std::string file = suite.LargeFile();
    if (url.empty() || file.empty()) return false;
    self.component = suite.ScriptRounds(
        "checkin-large", SessionCalls(url) + "CHECKIN \"" + file +
                             "\" \"/vault/large@ROUND@.bin\" \"\" 4 \"1\" \"bench\"\n");
    const std::string stored = suite.web().root() + "/upload/large-put.bin";
    self.peer = Side{"curl -T+sync",
                     Shell("curl -sf -T " + Quoted(file) + " " +
                           Quoted(suite.web().http("/upload/large-put.bin")) + " && sync " + Quoted(stored)),
                     {}};
    return true;
  };
  suite.Add(large);
}

}  // namespace dovetail::bench
