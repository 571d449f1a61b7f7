// The vault server under many kept-alive clients: `ab -k -n 50000 -c 256`
// asking one small file of `dovetail serve`, beside the same against nginx
// (one worker); and 200 requests of that file beside 1,000 idle or half-open
// connections, beside the same without them. ab's own report (requests a
// second, failures, the 99th percentile) and the probe's answer times are
// kept in the sides' .out files in dir().
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/suite.h"

namespace dovetail::bench {
namespace {

// Checks the small file into the vault as /vault/ab-small.txt and puts it
// into nginx's root; false when the vault does not take it.
bool PlaceSmallFile(Suite& suite, const std::string& url) {
  const std::string small = suite.dir() + "/ab-small.txt";
  WriteRandomFile(small, 128, 7);
  std::filesystem::copy_file(small, suite.web().root() + "/ab-small.txt",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string calls = suite.dir() + "/ab-small.calls";
  std::ofstream(calls) << "SetUserName \"" << Suite::kVaultUser << "\"\nSetPassword \""
                       << Suite::kVaultPassword << "\"\nInit 4 \"" << url << "\"\nCHECKIN \""
                       << small << "\" \"/vault/ab-small.txt\" \"\" 4 \"1\" \"bench\"\n";
  return RunProcess({suite.cli(), "run", "--ui", "headless", calls}, suite.componentEnv()).status == 0;
}

}  // namespace

DOVETAIL_BENCH_FIGURES(50, "server") {
  Figure keptAlive{"ab -k -n 50000 -c 256, a small file", {}, {}, {}};
  keptAlive.prepare = [&suite](Figure& self) {
    std::string url = suite.VaultUrl();
    if (url.empty() || !PlaceSmallFile(suite, url)) return false;
    std::string user = std::string(Suite::kVaultUser) + ":" + Suite::kVaultPassword;
    self.component = Side{"dovetail serve",
                          {"ab", "-q", "-k", "-n", "50000", "-c", "256", "-A", user, url + "ab-small.txt"},
                          {},
                          suite.dir() + "/ab-vault.out"};
    self.peer = Side{"nginx",
                     {"ab", "-q", "-k", "-n", "50000", "-c", "256", suite.web().http("/ab-small.txt")},
                     {},
                     suite.dir() + "/ab-nginx.out"};
    return true;
  };
  suite.Add(keptAlive);

  Figure idle{"200 requests beside 1000 idle connections", {}, {}, {}};
  idle.prepare = [&suite](Figure& self) {
    std::string url = suite.VaultUrl();
    if (url.empty() || !PlaceSmallFile(suite, url)) return false;
    std::string port = url.substr(url.rfind(':') + 1);
    port.pop_back();  // the closing "/"
    std::string probe = std::filesystem::path(suite.driver()).parent_path() / "dovetail_idle_probe";
    std::string user = std::string(Suite::kVaultUser) + ":" + Suite::kVaultPassword;
    self.component = Side{"1000 idle", {probe, port, "/ab-small.txt", user, "1000", "200"}, {},
                          suite.dir() + "/idle-1000.out"};
    self.peer = Side{"none idle", {probe, port, "/ab-small.txt", user, "0", "200"}, {},
                     suite.dir() + "/idle-0.out"};
    return true;
  };
  suite.Add(idle);
}

}  // namespace dovetail::bench
