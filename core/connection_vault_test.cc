// Connecting and requesting over real HTTP against the scripted vault.
#include <gmock/gmock.h>

#include "core/request_layer.h"
#include "core/vault_path.h"
#include "testing/memory_scan.h"
#include "testing/refusing_port.h"
#include "testing/vault_session.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

class ConnectionOverHttp : public VaultSession {
 protected:
  std::string Config() { return "net?x?|Main?" + HostAndPort() + "?vault?server|"; }
};

TEST_F(ConnectionOverHttp, InitRequestsTheConfigurationOnce) {
  vault.On("/x/RorUvaradud/GetConfig.asp").Answer(Config());
  ASSERT_EQ(Connect("/x/ui/page.asp"), S_OK);
  ASSERT_EQ(Connect("/x"), S_OK);
  EXPECT_THAT(vault.Targets(), ElementsAre("/x/RorUvaradud/GetConfig.asp"));
  EXPECT_EQ(session().networkName, "net");
  EXPECT_EQ(session().serverMap.at("main").host, HostAndPort());
}

TEST_F(ConnectionOverHttp, UrlWithoutSchemeIsAskedOverHttp) {
  vault.On("/x/RorUvaradud/GetConfig.asp").Answer(Config());
  UniqueVariant url(MakeBstrVariant(HostAndPort() + "/x"));
  ASSERT_EQ(object->Init(HEADLESS, *url), S_OK);
  EXPECT_THAT(vault.Targets(), ElementsAre("/x/RorUvaradud/GetConfig.asp"));
  EXPECT_EQ(session().scheme, "http");
  EXPECT_EQ(session().serverRoot, HostAndPort() + "/x/");
}

TEST_F(ConnectionOverHttp, ConfigurationExampleReadFromThePage) {
  vault.On("/x/RorUvaradud/GetConfig.asp")
      .Answer("net?x?|Main?h1?vault?server|other?h2?d?more?server|misc?a?b?c?printer|tail?t?c");
  ASSERT_EQ(Connect("/x"), S_OK);
  EXPECT_EQ(session().networkName, "net");
  ASSERT_EQ(session().serverMap.size(), 2u);
  EXPECT_EQ(session().serverMap.at("main").host, "h1");
  EXPECT_EQ(session().serverMap.at("other").uploadMethod, "more");
}

// Vault paths resolve through the configuration and travel as the page
// requests say: the mapped server and its code directory, or an unmapped
// name taken as the host with "/SILTMARSH"; values escaped as EncodeQueryValue does.
TEST_F(ConnectionOverHttp, VaultPathsBecomePageRequests) {
  vault.On("/x/RorUvaradud/GetConfig.asp").Answer(Config());
  vault.Otherwise().Answer("S_OK");
  ASSERT_EQ(Connect("/x"), S_OK);
  struct Case {
    std::string path;
    std::string target;
  } cases[] = {
      {"/Main/docs", "/vault/ui/p.asp?path=/docs&v=50%25%231"},
      {"/MAIN/x", "/vault/ui/p.asp?path=/x&v=50%25%231"},
      {"/Main", "/vault/ui/p.asp?path=/&v=50%25%231"},
      {"/" + HostAndPort() + "/a b+c", "/SILTMARSH/ui/p.asp?path=/a%20b%2bc&v=50%25%231"},
  };
  for (const Case& c : cases) {
    std::string path = c.path, server, codeDir;
    SplitServerPath(session(), path, server, codeDir);
    EXPECT_EQ(server, "http://" + HostAndPort()) << c.path;
    std::optional<std::string> answer;
    ASSERT_EQ(IssueRequest(session(),
                           server + codeDir + "/ui/p.asp?path=" + EncodeQueryValue(path) +
                               "&v=" + EncodeQueryValue("50%#1"),
                           &answer),
              S_OK);
    EXPECT_EQ(vault.Targets().back(), c.target) << c.path;
  }
}

TEST_F(ConnectionOverHttp, CredentialsInTheUrlTravelAsAuthentication) {
  vault.RequireBasicAuth("anna", "pw");
  vault.On("/x/RorUvaradud/GetConfig.asp").Answer(Config());
  UniqueVariant url(MakeBstrVariant("http://anna:pw@" + HostAndPort() + "/x"));
  ASSERT_EQ(object->Init(HEADLESS, *url), S_OK);
  EXPECT_EQ(session().serverRoot, "http://" + HostAndPort() + "/x/");
  std::vector<std::string> targets = vault.Targets();
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets.back(), "/x/RorUvaradud/GetConfig.asp");
}

TEST_F(ConnectionOverHttp, CredentialsGivenBeforeInitAnswerTheChallenge) {
  vault.RequireBasicAuth("anna", "pa55word");
  vault.On("/x/RorUvaradud/GetConfig.asp").Answer(Config());
  UniqueVariant name(MakeBstrVariant("anna")), password(MakeBstrVariant("pa55word"));
  ASSERT_EQ(object->SetUserName(*name), S_OK);
  ASSERT_EQ(object->SetPassword(*password), S_OK);
  ASSERT_EQ(Connect("/x"), S_OK);
  EXPECT_EQ(session().networkName, "net");

  UniqueVariant wrong(MakeBstrVariant("guess"));
  ASSERT_EQ(object->SetPassword(*wrong), S_OK);
  session().serverMap.clear();
  EXPECT_EQ(Connect("/x"), E_FAIL);
  for (const auto& [number, text] : Errors()) {
    EXPECT_EQ(text.find("guess"), std::string::npos);
    EXPECT_EQ(text.find("pa55word"), std::string::npos);
  }
}

// The password reaches the client without a copy of the component's own left
// in memory; the part looked for lies past the bytes a freed block loses to
// the allocator's bookkeeping.
TEST_F(ConnectionOverHttp, PasswordLeavesNoCopyBehind) {
  if (!kMemoryScanWorks) GTEST_SKIP() << "no memory scan under AddressSanitizer";
  const std::u16string password = u"0123456789abcdef-Middle-Part-Xq7-0123456789";
  const std::u16string_view middle = std::u16string_view(password).substr(16, 16);
  FreedCopyWatch freed(middle);
  VARIANT value;
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocStringLen(password.data(), static_cast<std::uint32_t>(password.size()));
  ASSERT_EQ(object->SetPassword(value), S_OK);
  VariantClear(&value);
  EXPECT_EQ(CountUtf8CopiesInMemory(middle), 1);  // the client's
  session().transferClient.Reset();
  EXPECT_EQ(CountUtf8CopiesInMemory(middle), 0);
  EXPECT_EQ(freed.count(), 0);
}

TEST_F(ConnectionOverHttp, HttpsRequiredSwitchesToHttps) {
  vault.On("/x/RorUvaradud/GetConfig.asp").WithScheme("http").Answer("ERROR: https required.");
  vault.On("/x/RorUvaradud/GetConfig.asp").WithScheme("https").Answer(Config());
  ASSERT_EQ(Connect("/x"), S_OK);
  EXPECT_EQ(session().scheme, "https");
  std::vector<RecordedRequest> requests = vault.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].scheme, "http");
  EXPECT_EQ(requests[1].scheme, "https");
}

// A certificate that does not verify: asking again over http would hand the
// password to whoever answers there.
TEST_F(ConnectionOverHttp, HttpsFailingIsNeverAskedAgainOverHttp) {
  unsetenv("DOVETAIL_CA_FILE");
  vault.RequireBasicAuth("anna", "pa55word");
  vault.On("/x/RorUvaradud/GetConfig.asp").Answer(Config());
  UniqueVariant name(MakeBstrVariant("anna")), password(MakeBstrVariant("pa55word"));
  ASSERT_EQ(object->SetUserName(*name), S_OK);
  ASSERT_EQ(object->SetPassword(*password), S_OK);
  UniqueVariant url(MakeBstrVariant(vault.HttpsUrl() + "/x"));
  EXPECT_EQ(object->Init(HEADLESS, *url), E_FAIL);
  EXPECT_TRUE(vault.Requests().empty());  // the TLS handshake failed: no request arrived
  EXPECT_FALSE(Errors().empty());
  EXPECT_TRUE(session().serverMap.empty());
}

TEST_F(ConnectionOverHttp, UnreachableServerLeavesTheClientsErrors) {
  RefusingPort port;
  UniqueVariant url(MakeBstrVariant(port.Url() + "/x"));
  EXPECT_EQ(object->Init(HEADLESS, *url), E_FAIL);
  std::vector<std::pair<std::string, std::string>> errors = Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].first, "12029");
  EXPECT_EQ(errors[1].first, "12029");
}

TEST_F(ConnectionOverHttp, PagesAndUploadsGoWhereTheConfigurationSays) {
  vault.On("/x/RorUvaradud/GetConfig.asp").Answer(Config());
  vault.On("/vault/ui/delete.asp").Answer("S_OK");
  ASSERT_EQ(Connect("/x"), S_OK);
  std::string path = "/Main/projects/", server, codeDir;
  SplitServerPath(session(), path, server, codeDir);
  std::optional<std::string> answer;
  ASSERT_EQ(IssueRequest(session(),
                         server + codeDir + "/ui/delete.asp?path=" + EncodeQueryValue(path) +
                             "&filename=" + EncodeQueryValue("a b&c.prt") + "&action=check",
                         &answer),
            S_OK);
  EXPECT_EQ(answer, std::optional<std::string>("S_OK"));

  // An upload that cannot start is tried twice, then its incoming folder is cleaned up.
  vault.On("/ASUserInfo/up0815/a.prt").WithMethod("PUT").Drop();
  ServerRequest upload{"/nonexistent/a.prt", server + "/ASUserInfo/up0815/a.prt", server,
                       "up0815/", codeDir, path, "a.prt"};
  EXPECT_EQ(StartTransfer(session(), upload, "PUT"), E_FAIL);
  EXPECT_FALSE(Errors().empty());
  EXPECT_EQ(vault.Targets().back(),
            "/vault/ui/checkin.asp?path=/projects/&filename=up0815%20&action=cleanDir");
  EXPECT_EQ(vault.Targets()[1],
            "/vault/ui/delete.asp?path=/projects/&filename=a%20b%26c.prt&action=check");
}

}  // namespace
}  // namespace dovetail
