/*
 * Checks path splitting, method lookup and query escaping. The fixture gives the session one map
 * entry; paths that name another server, or none, show the fallbacks.
 */
#include "core/vault_path.h"

#include <gtest/gtest.h>

#include "testing/session_fixture.h"

namespace dovetail {
namespace {

class VaultPath : public SessionFixture {
 protected:
  VaultPath() {
    session().scheme = "http";
    // The key is lower case because lookups lower-case the name they take from the path.
    session().serverMap["main"] = {"Main", "h1", "vault", "POST"};
  }
};

TEST_F(VaultPath, SplitServerPath) {
  struct Case {
    const char* path;
    const char* server;
    const char* codeDir;
    const char* rest;
  } cases[] = {
      {"/Main/docs", "http://h1", "/vault", "/docs"},
      {"/MAIN/x", "http://h1", "/vault", "/x"},
      {"/main/x", "http://h1", "/vault", "/x"},
      {"/otherhost/docs", "http://otherhost", "/SILTMARSH", "/docs"},
      {"/Main", "http://h1", "/vault", "/"},
      {"//Main/a/b", "http://", "/SILTMARSH", "/Main/a/b"},
      {"", "http://", "/SILTMARSH", "/"},
      {"/", "http://", "/SILTMARSH", "/"},
  };
  for (const Case& c : cases) {
    std::string path = c.path, server, codeDir;
    SplitServerPath(session(), path, server, codeDir);
    EXPECT_EQ(server, c.server) << c.path;
    EXPECT_EQ(codeDir, c.codeDir) << c.path;
    EXPECT_EQ(path, c.rest) << c.path;
  }
  // Preset so that the second lookup can show an unlisted server leaves the argument alone.
  std::string method = "kept";
  LookupUploadMethod(session(), "/MAIN/x", method);
  EXPECT_EQ(method, "POST");
  method = "kept";
  LookupUploadMethod(session(), "/other/x", method);
  EXPECT_EQ(method, "kept");
}

TEST(EncodeQueryValue, EscapesOnlyTheSevenCharacters) {
  EXPECT_EQ(EncodeQueryValue("50%#1"), "50%25%231");
  EXPECT_EQ(EncodeQueryValue("a+b&c"), "a%2bb%26c");
  EXPECT_EQ(EncodeQueryValue("a b/c'd\xC3\xA9"), "a b/c'd\xC3\xA9");
  // The "%" of "%25" is escaped once more: input is treated as plain text, not as already encoded.
  EXPECT_EQ(EncodeQueryValue("\";@%25"), "%22%3b%40%2525");
}

}  // namespace
}  // namespace dovetail
