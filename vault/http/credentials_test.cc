#include "vault/http/credentials.h"

#include <gmock/gmock.h>

#include "testing/scratch.h"
#include "vault/store/passwords.h"
#include "vault/store/sqlite_store.h"

namespace dovetail::vault {
namespace {

// Authorization values of "anna:old-pw" and "anna:new-pw".
constexpr const char* kOldPassword = "Basic YW5uYTpvbGQtcHc=";
constexpr const char* kNewPassword = "Basic YW5uYTpuZXctcHc=";

// Two servers on one store, each remembering what it verified: a new
// password takes effect on both within the stated bound, not after the
// remembered credential's whole lifetime.
TEST(CredentialCheck, ANewPasswordTakesEffectOnEveryServerWithinTheBound) {
  ScratchFolder folder;
  std::string error;
  std::unique_ptr<SqliteStore> store = SqliteStore::Open(folder.path() + "/vault.db", &error);
  ASSERT_TRUE(store) << error;
  auto setPassword = [&](const std::string& password) {
    store->Transact([&](Store& s) {
      s.PutUser(User{"anna", HashPassword(password, 1000)});
      return true;
    });
  };
  setPassword("old-pw");
  std::int64_t now = 1000;
  CredentialCheck first(*store, [&] { return now; }), second(*store, [&] { return now; });
  EXPECT_EQ(first.UserOf(kOldPassword), "anna");
  EXPECT_EQ(second.UserOf(kOldPassword), "anna");

  setPassword("new-pw");
  now += CredentialCheck::kRecheckSeconds;
  for (CredentialCheck* check : {&first, &second}) {
    EXPECT_EQ(check->UserOf(kOldPassword), std::nullopt);
    EXPECT_EQ(check->UserOf(kNewPassword), "anna");
  }
}

}  // namespace
}  // namespace dovetail::vault
