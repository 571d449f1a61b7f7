// The listing of the hook page's posts.
#include "vault/serve_command.h"

#include <sstream>

#include <gmock/gmock.h>

#include "testing/scratch.h"
#include "vault/store/sqlite_store.h"

namespace dovetail::vault {
namespace {

// Writes posts directly through SqliteStore and lists them with an empty store argument, so it
// also relies on fresh default settings leading to vault.db.
TEST(HookList, PrintsEachPostOnItsLineWithControlCharactersEscaped) {
  ScratchFolder folder;
  {
    std::string error;
    // The inner block closes this store before RunHookList opens the same file.
    std::unique_ptr<SqliteStore> store = SqliteStore::Open(folder.path() + "/vault.db", &error);
    ASSERT_TRUE(store) << error;
    store->Transact([](Store& s) {
      s.AddHookPost("anna", 86400, "<DocGroup><default ID=\"0\"/></DocGroup>");
      // 86461 is one day and 61 seconds after the epoch, hence 00:01:01 on 2 January.
      s.AddHookPost("bob", 86461, "<DocGroup>\x1b]0;owned\x07\r\nx\x7f</DocGroup>");
      return true;
    });
  }
  std::ostringstream out, err;
  EXPECT_EQ(RunHookList(folder.path(), "", out, err), 0) << err.str();
  EXPECT_EQ(out.str(),
            "1970-01-02T00:00:00Z anna <DocGroup><default ID=\"0\"/></DocGroup>\n"
            "1970-01-02T00:01:01Z bob <DocGroup>\\x1B]0;owned\\x07\\x0D\\x0Ax\\x7F</DocGroup>\n");
}

}  // namespace
}  // namespace dovetail::vault
