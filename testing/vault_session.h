// A SourceControl that talks to the scripted vault over real HTTP: the
// session's isolated registry store has the real transfer client registered,
// so Init creates it through class creation, as in production.
//
//   class MyTest : public VaultSession {};
//   TEST_F(MyTest, X) {
//     vault.On("/x/RorUvaradud/GetConfig.asp").Answer("net?a?|Main?127.0.0.1?vault?server|");
//     ASSERT_EQ(Connect("/x"), S_OK);
//     ... EXPECT_THAT(vault.Targets(), ElementsAre(...));
//   }
#ifndef DOVETAIL_TESTING_VAULT_SESSION_H_
#define DOVETAIL_TESTING_VAULT_SESSION_H_

#include "testing/session_fixture.h"
#include "transfer/transfer_client.h"
#include "testing/scripted_vault.h"

namespace dovetail {

class VaultSession : public SessionFixture {
 protected:
  VaultSession() {
    Registry& registry = session().host.registry;
    std::string key = "CLSID\\" + FormatGuid(CLSID_TransferClient) + "\\InprocServer32";
    registry.WriteText(HKEY_CLASSES_ROOT, key, "", DOVETAIL_TRANSFER_LIBRARY);
    vault.Start();
    setenv("DOVETAIL_CA_FILE", vault.CaFile().c_str(), 1);
  }
  ~VaultSession() override { unsetenv("DOVETAIL_CA_FILE"); }

  // Init with the vault's URL followed by `path` ("/x" gives "http://127.0.0.1:<port>/x").
  HRESULT Connect(const std::string& path, std::int32_t mode = HEADLESS) {
    UniqueVariant url(MakeBstrVariant(vault.Url() + path));
    return object->Init(static_cast<EModes>(mode), *url);
  }
  // "127.0.0.1:<port>", the host part of a configuration record for this vault.
  std::string HostAndPort() const { return "127.0.0.1:" + std::to_string(vault.Port()); }

  ScriptedVault vault;
};

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_VAULT_SESSION_H_
