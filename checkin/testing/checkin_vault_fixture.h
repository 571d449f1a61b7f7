// A connected vault session for check-in tests: the local cache beside a
// registered component file in the test's folder, a local working folder,
// and helpers to write local files and read the cache back.
#ifndef DOVETAIL_CHECKIN_TESTING_CHECKIN_VAULT_FIXTURE_H_
#define DOVETAIL_CHECKIN_TESTING_CHECKIN_VAULT_FIXTURE_H_

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/connected_vault_session.h"
#include "workspace/session_cache.h"

namespace dovetail {

class CheckInVault : public ConnectedVaultSession {
 protected:
  void SetUp() override {
    ConnectedVaultSession::SetUp();
    RegisterComponentIn(folder + "/lib");
    std::filesystem::create_directories(work);
  }

  // Writes `bytes` to work + "/" + name (folders made as needed); returns the path.
  std::string WriteLocal(const std::string& name, const std::string& bytes) {
    std::string path = work + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The cache's `field` ("guid", "revstring", "host") for `localPath`; "" when none.
  std::string Cached(const std::string& localPath, const std::string& field) {
    LocalCache* cache = nullptr;
    OpenSessionCache(session(), &cache);
    std::string text;
    cache->GetAttribute(localPath, field, &text);
    return text;
  }

  const std::string work = folder + "/work";
};

}  // namespace dovetail

#endif  // DOVETAIL_CHECKIN_TESTING_CHECKIN_VAULT_FIXTURE_H_
