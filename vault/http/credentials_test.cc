#include "vault/http/credentials.h"

#include <gmock/gmock.h>

#include "testing/base64.h"
#include "testing/scratch.h"
#include "vault/store/passwords.h"
#include "vault/store/sqlite_store.h"

namespace dovetail::vault {
namespace {

// Authorization values of "anna:old-pw" and "anna:new-pw".
constexpr const char* kOldPassword = "Basic YW5uYTpvbGQtcHc=";
constexpr const char* kNewPassword = "Basic YW5uYTpuZXctcHc=";

// The user a credential proves; nullopt when it does not (for any reason).
std::optional<std::string> UserOf(CredentialCheck& check, std::string_view authorization) {
  CredentialVerdict verdict = check.Check(authorization, "");
  if (verdict.kind != CredentialVerdict::Kind::kAccepted) return std::nullopt;
  return verdict.user;
}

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
  EXPECT_EQ(UserOf(first, kOldPassword), "anna");
  EXPECT_EQ(UserOf(second, kOldPassword), "anna");

  setPassword("new-pw");
  now += CredentialCheck::kRecheckSeconds;
  for (CredentialCheck* check : {&first, &second}) {
    EXPECT_EQ(UserOf(*check, kOldPassword), std::nullopt);
    EXPECT_EQ(UserOf(*check, kNewPassword), "anna");
  }
}

std::string Basic(const std::string& user, const std::string& password) {
  return "Basic " + EncodeBase64(user + ":" + password);
}

// anna (password "pw") in a store, checked with small rules on a clock the
// test moves.
class GuessingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    store_ = SqliteStore::Open(folder_.path() + "/vault.db", &error);
    ASSERT_TRUE(store_) << error;
    store_->Transact([](Store& s) {
      s.PutUser(User{"anna", HashPassword("pw", 1000)});
      return true;
    });
    GuessRules rules;
    rules.freeUserFailures = 2;
    rules.freeAddressFailures = 4;
    rules.firstWaitSeconds = 10;
    rules.longestWaitSeconds = 40;
    check_ = std::make_unique<CredentialCheck>(*store_, [this] { return now_; }, 2, rules);
  }
  CredentialVerdict Try(const std::string& user, const std::string& password,
                        const std::string& address = "10.0.0.1") {
    return check_->Check(Basic(user, password), address);
  }

  ScratchFolder folder_;
  std::unique_ptr<SqliteStore> store_;
  std::unique_ptr<CredentialCheck> check_;
  std::int64_t now_ = 1000;
};

using Kind = CredentialVerdict::Kind;

TEST_F(GuessingTest, WrongPasswordsAndUnknownNamesWaitTheSameDoublingTimes) {
  // Each step: seconds passed before it, then the kind and wait it gets. The
  // failures go from a new address each time: only the name is limited here.
  struct Step {
    std::int64_t after;
    Kind kind;
    std::int64_t retryAfter;
  } steps[] = {
      {0, Kind::kRefused, 0},  {0, Kind::kRefused, 0},  // free
      {0, Kind::kRefused, 0},                           // third: wait 10
      {4, Kind::kLimited, 6},  {6, Kind::kRefused, 0},  // fourth: wait 20
      {20, Kind::kRefused, 0},                          // fifth: wait 40
      {39, Kind::kLimited, 1}, {1, Kind::kRefused, 0},  // sixth: wait 40, the ceiling
      {39, Kind::kLimited, 1},
  };
  for (std::string name : {"anna", "nobody"}) {
    int address = 0;
    for (const Step& step : steps) {
      now_ += step.after;
      CredentialVerdict verdict = Try(name, "guess", "10.0.1." + std::to_string(++address));
      EXPECT_EQ(verdict.kind, step.kind) << name << " at " << now_;
      EXPECT_EQ(verdict.retryAfterSeconds, step.retryAfter) << name << " at " << now_;
    }
    now_ += 1;  // the wait is over
  }
  // The right password gets in at once when the wait is over, and the
  // failures are forgotten: two free ones again.
  EXPECT_EQ(Try("anna", "pw").kind, Kind::kAccepted);
  EXPECT_EQ(Try("anna", "wrong").kind, Kind::kRefused);
  EXPECT_EQ(Try("anna", "wrong").kind, Kind::kRefused);
}

TEST_F(GuessingTest, AnAddressTryingManyNamesWaitsWhileOthersAndKnownSessionsGoOn) {
  EXPECT_EQ(Try("anna", "pw", "10.0.0.9").kind, Kind::kAccepted);  // anna's own session
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Try("user" + std::to_string(i), "x").kind, Kind::kRefused);
  CredentialVerdict limited = Try("someone", "x");
  EXPECT_EQ(limited.kind, Kind::kLimited);
  EXPECT_EQ(limited.retryAfterSeconds, 10);
  // No credential it has not verified before is looked at from there...
  EXPECT_EQ(Try("anna", "other-pw").kind, Kind::kLimited);
  // ...while other addresses, and the credential verified before, go on.
  EXPECT_EQ(Try("someone", "x", "10.0.0.2").kind, Kind::kRefused);
  EXPECT_EQ(Try("anna", "pw", "10.0.0.1").kind, Kind::kAccepted);
}

TEST_F(GuessingTest, WithEveryHashSlotTakenALoginIsToldToComeBackAndNotCounted) {
  CredentialCheck full(*store_, [this] { return now_; }, 0);
  // Forty refusals would be limited long before if they counted as failures.
  for (int i = 0; i < 40; ++i) {
    CredentialVerdict verdict = full.Check(Basic("anna", "wrong"), "10.0.0.1");
    EXPECT_EQ(verdict.kind, Kind::kBusy);
    EXPECT_EQ(verdict.retryAfterSeconds, 1);
  }
}

}  // namespace
}  // namespace dovetail::vault
