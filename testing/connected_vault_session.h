// A VaultSession (core/testing/vault_session.h) already connected: its
// configuration page announces the network "net" and two servers, "srv" (the
// vault itself, code directory "SILTMARSH") and "down" (a port on 127.0.0.1
// that refuses every connection, so its requests fail with the transfer
// client's own errors). SetUp connects in HEADLESS mode; a test may change
// session().modeFlags afterwards. Targets() leaves out the configuration
// request.
//
//   class DeleteTest : public ConnectedVaultSession {};
//   TEST_F(DeleteTest, X) {
//     vault.On("/SILTMARSH/ui/delete.asp").Answer("S_OK");
//     ... object->Delete(...) ...
//     EXPECT_THAT(Targets(),
//     ElementsAre("/SILTMARSH/ui/delete.asp?path=/a&filename=b&action=check", ...));
//   }
//
// Test targets are made with dovetail_vault_test (root CMakeLists.txt).
#ifndef DOVETAIL_TESTING_CONNECTED_VAULT_SESSION_H_
#define DOVETAIL_TESTING_CONNECTED_VAULT_SESSION_H_

#include <string>
#include <vector>

#include "testing/vault_session.h"
#include "testing/refusing_port.h"

namespace dovetail {

class ConnectedVaultSession : public VaultSession {
 protected:
  void SetUp() override {
    vault.On("/RorUvaradud/GetConfig.asp")
        .Answer("net?x?|srv?" + HostAndPort() + "?SILTMARSH?server|down?127.0.0.1:" +
                std::to_string(refusing.Port()) + "?SILTMARSH?server|");
    ASSERT_EQ(Connect(""), S_OK);
    ASSERT_EQ(vault.Targets().size(), 1u);
  }

  // The raw targets the vault received after the configuration request.
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets = vault.Targets();
    targets.erase(targets.begin());
    return targets;
  }

  RefusingPort refusing;
};

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_CONNECTED_VAULT_SESSION_H_
