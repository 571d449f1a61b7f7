// A SourceControl connected to a ScriptedVault through the real transfer
// client: the fixture's isolated classes root registers the transfer library,
// so Init creates the client by class creation, as in a user's session.
//
// The configuration page announces the network "net" and two servers: "srv",
// the vault itself with code directory "SILTMARSH", and "down", a port on
// 127.0.0.1 that refuses every connection (its requests fail with the
// client's own errors). SetUp connects in HEADLESS mode; a test may change
// session().modeFlags afterwards.
//
//   class DeleteTest : public VaultSessionFixture {};
//   TEST_F(DeleteTest, X) {
//     vault.On("/SILTMARSH/ui/delete.asp").Answer("S_OK");
//     ... object->Delete(...) ...
//     EXPECT_THAT(Targets(),
//     ElementsAre("/SILTMARSH/ui/delete.asp?path=/a&filename=b&action=check", ...));
//   }
//
// The test target defines the library's path and depends on it:
//   target_compile_definitions(t PRIVATE
//     DOVETAIL_TRANSFER_LIBRARY="$<TARGET_FILE:dovetail_transfer>")
//   add_dependencies(t dovetail_transfer)
#ifndef DOVETAIL_SERVER_TESTING_VAULT_SESSION_FIXTURE_H_
#define DOVETAIL_SERVER_TESTING_VAULT_SESSION_FIXTURE_H_

#include <string>
#include <vector>

#include "core/testing/session_fixture.h"
#include "platform/automation/guid.h"
#include "transfer/transfer_client.h"
#include "vault/refusing_port.h"
#include "vault/scripted_vault.h"

namespace dovetail {

class VaultSessionFixture : public SessionFixture {
 protected:
  VaultSessionFixture() { vault.Start(); }

  void SetUp() override {
    ASSERT_TRUE(session().host.registry.WriteText(
        HKEY_CLASSES_ROOT, "CLSID\\" + FormatGuid(CLSID_TransferClient) + "\\InprocServer32", "",
        DOVETAIL_TRANSFER_LIBRARY));
    vault.On("/RorUvaradud/GetConfig.asp")
        .Answer("net?x?|srv?127.0.0.1:" + std::to_string(vault.Port()) +
                "?SILTMARSH?server|down?127.0.0.1:" + std::to_string(refusing.Port()) +
                "?SILTMARSH?server|");
    UniqueVariant url(MakeBstrVariant(vault.Url()));
    ASSERT_EQ(object->Init(HEADLESS, *url), S_OK);
    ASSERT_EQ(vault.Targets().size(), 1u);
  }

  // The raw targets the vault received after the configuration request.
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets = vault.Targets();
    targets.erase(targets.begin());
    return targets;
  }

  ScriptedVault vault;
  RefusingPort refusing;
};

}  // namespace dovetail

#endif  // DOVETAIL_SERVER_TESTING_VAULT_SESSION_FIXTURE_H_
