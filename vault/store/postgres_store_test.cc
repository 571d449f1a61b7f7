#include "vault/store/postgres_store.h"

#include <sys/wait.h>

#include <gmock/gmock.h>

#include "testing/served_vault.h"
#include "testing/test_postgres.h"

namespace dovetail::vault {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::unique_ptr<PostgresStore> OpenOrFail(const std::string& uri) {
  std::string error;
  std::unique_ptr<PostgresStore> store = PostgresStore::Open(uri, &error);
  EXPECT_TRUE(store) << error;
  return store;
}

std::optional<User> FindAnna(Store& store) {
  std::optional<User> user;
  store.Transact([&](Store& s) {
    user = s.FindUser("anna");
    return true;
  });
  return user;
}

// Runs one statement of ours through a store's connection, as a newer
// release would have left the database.
void SetSchemaVersion(const std::string& uri, int version) {
  std::string output;
  int status = RunProgram({"/usr/bin/psql", "-q", "-v", "ON_ERROR_STOP=1", uri, "-c",
                           "UPDATE dovetail_schema SET version = " + std::to_string(version)},
                          "", &output);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
}

TEST(PostgresStore, MigratesOnceKeepsItsDataAndRefusesANewerSchema) {
  std::string uri = TestPostgres::Shared().NewDatabase();
  {
    std::unique_ptr<PostgresStore> store = OpenOrFail(uri);
    ASSERT_TRUE(store);
    store->Transact([](Store& s) {
      s.PutUser(User{"anna", "hash"});
      return true;
    });
  }
  std::unique_ptr<PostgresStore> again = OpenOrFail(uri);
  ASSERT_TRUE(again);
  ASSERT_TRUE(FindAnna(*again));
  EXPECT_THROW(again->FindUser("anna"), StoreError);  // outside a transaction

  SetSchemaVersion(uri, PostgresStore::kSchemaVersion + 1);
  std::string error;
  EXPECT_FALSE(PostgresStore::Open(uri, &error));
  EXPECT_THAT(error, HasSubstr("newer than this release knows"));
}

TEST(PostgresStore, RefusesAnAddressWithItsPasswordAndNeverTellsIt) {
  std::string error;
  EXPECT_FALSE(PostgresStore::Open("postgresql://anna:s3cret-pw@127.0.0.1:1/vault", &error));
  EXPECT_THAT(error, HasSubstr("may not hold the password"));
  EXPECT_FALSE(PostgresStore::Open("postgresql://anna@127.0.0.1:1/vault?password=s3cret-pw", &error));
  EXPECT_THAT(error, Not(HasSubstr("s3cret-pw")));
  // Port 1 of loopback refuses: the failure is told without the address's secrets.
  EXPECT_FALSE(PostgresStore::Open("postgresql://anna@127.0.0.1:1/vault?connect_timeout=5", &error));
  EXPECT_THAT(error, HasSubstr("cannot connect"));
}

TEST(PostgresStore, FailsDuringARestartOfTheDatabaseAndWorksAfterIt) {
  TestPostgres own = TestPostgres::Create();
  struct Removal {
    TestPostgres& server;
    ~Removal() { server.Remove(); }
  } removal{own};
  std::unique_ptr<PostgresStore> store = OpenOrFail(own.NewDatabase());
  ASSERT_TRUE(store);
  store->Transact([](Store& s) {
    s.PutUser(User{"anna", "hash"});
    return true;
  });
  own.Stop("immediate");
  EXPECT_THROW(FindAnna(*store), StoreError);
  own.Start();
  EXPECT_TRUE(FindAnna(*store));
}

}  // namespace
}  // namespace dovetail::vault
