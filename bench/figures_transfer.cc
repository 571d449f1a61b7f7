// The transfer client on its own: small and large downloads, the large
// upload and the checksum HasChanged compares, beside curl and dd.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/suite.h"

namespace dovetail::bench {
namespace {

namespace fs = std::filesystem;

// Registers one figure whose two sides fetch the same 500 URLs to the same output paths: the
// component from a list file, curl from a config. The list's path is fixed at registration, but
// its content is written in prepare, when the web server's files are made too.
void AddSmallDownloads(Suite& suite, const std::string& name, bool tls) {
  const std::string list = suite.dir() + "/" + name + ".list";
  Figure f{name, {"component", {suite.driver(), "download-list", list}, suite.componentEnv()}, {}, {}};
  f.prepare = [&suite, name, list, tls](Figure& self) {
    WebServer& web = suite.web();
    fs::create_directories(web.root() + "/vault/small");
    fs::create_directories(suite.dir() + "/got");
    std::ofstream listFile(list);
    std::vector<std::string> urls, outputs;
    for (int i = 0; i < 500; ++i) {
      std::string file = "/vault/small/" + std::to_string(i) + ".bin";
      // The plain and TLS figures use the same files, so the second to be prepared finds them
      // already there.
      if (!fs::exists(web.root() + file)) WriteRandomFile(web.root() + file, 4096, i);
      std::string url = tls ? web.https(file) : web.http(file);
      std::string out = suite.dir() + "/got/" + std::to_string(i) + ".bin";
      // One download a line, the URL and the output path parted by a space. The stream closes when
      // prepare returns, which puts the whole list on disk.
      listFile << url << " " << out << "\n";
      urls.push_back(url);
      outputs.push_back(out);
    }
    // The certificate is passed for both schemes; with plain http URLs curl has no use for it.
    self.peer = Side{"curl -K", {"curl", "-sf", "--cacert", web.cert(), "-K",
                                 suite.CurlConfig(name, urls, outputs)}, {}};
    return true;
  };
  suite.Add(f);
}

}  // namespace

DOVETAIL_BENCH_FIGURES(10, "transfer") {
  AddSmallDownloads(suite, "500 downloads of 4 KiB, http", false);
  AddSmallDownloads(suite, "500 downloads of 4 KiB, https", true);

  WebServer& web = suite.web();
  const std::string large = web.root() + "/vault/large.bin";
  const std::string got = suite.dir() + "/got";
  auto makeLarge = [&suite](Figure&) { return !suite.LargeFile().empty(); };
  suite.Add({"download of the large file",
             {"component", {suite.driver(), "download-list", suite.dir() + "/large.list"}, suite.componentEnv()},
             Side{"curl -o", {"curl", "-sf", "-o", got + "/large.bin", web.http("/vault/large.bin")}, {}},
             [&suite, makeLarge, got](Figure& self) {
               makeLarge(self);
               fs::create_directories(got);
               // Writes the one-line list that the component's command above already names. The
               // temporary stream closes at the end of the statement.
               std::ofstream(suite.dir() + "/large.list")
                   << suite.web().http("/vault/large.bin") << " " << got << "/large.bin\n";
               return true;
             }});
  // Each side uploads to its own name, so neither replaces the other's result.
  suite.Add({"upload of the large file",
             {"component", {suite.driver(), "upload", large, web.http("/upload/large.bin")}, suite.componentEnv()},
             Side{"curl -T", {"curl", "-sf", "-T", large, web.http("/upload/large-curl.bin")}, {}},
             makeLarge});
  // dd only reads the file and throws the bytes away, so it shows the cost of reading without
  // computing a checksum.
  suite.Add({"HasChanged checksum of the large file (warm)",
             {"component", {suite.driver(), "checksum", large}, suite.componentEnv()},
             Side{"dd bs=1M", {"dd", "if=" + large, "of=/dev/null", "bs=1M", "status=none"}, {}},
             makeLarge});
}

}  // namespace dovetail::bench
