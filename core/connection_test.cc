#include "core/connection.h"

#include <gmock/gmock.h>

#include "testing/session_fixture.h"
#include "platform/files.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using Reply = FakeTransferClient;

constexpr const char* kConfig = "net?x?|Main?h1?vault?server|";

class Connection : public SessionFixture {
 protected:
  Connection() { UseFakeClient(); }

  HRESULT Init(std::int32_t mode, const std::string& url) {
    UniqueVariant text(MakeBstrVariant(url));
    return object->Init(static_cast<EModes>(mode), *text);
  }
  std::string Log() {
    std::string log;
    ReadWholeFile(folder + "/SiltMarshBrowserErrors.txt", &log);
    return log;
  }

};

TEST_F(Connection, ConfigurationRequestedFromTheNormalisedRoot) {
  struct Case {
    const char* url;
    const char* request;
    const char* serverRoot;
  } cases[] = {
      {"http://vault/x", "http://vault/x/RorUvaradud/GetConfig.asp", "http://vault/x/"},
      {"vaulthost/x", "http://vaulthost/x/RorUvaradud/GetConfig.asp", "vaulthost/x/"},
      {"https://vault\\x\\\\", "https://vault/x/RorUvaradud/GetConfig.asp", "https://vault/x/"},
      {"http://vault/x/ui/", "http://vault/x/RorUvaradud/GetConfig.asp", "http://vault/x/"},
      {"http://vault/x/ui/page.asp", "http://vault/x/RorUvaradud/GetConfig.asp", "http://vault/x/"},
      {"http://me:secret@vault/x", "http://me:secret@vault/x/RorUvaradud/GetConfig.asp",
       "http://vault/x/"},
      {"://vault/x", "http://vault/x/RorUvaradud/GetConfig.asp", "://vault/x/"},
      // Only a user name and password in front of the host are dropped.
      {"http://vault/a@b/x", "http://vault/a@b/x/RorUvaradud/GetConfig.asp", "http://vault/a@b/x/"},
      {"me:pw@vault/x", "http://me:pw@vault/x/RorUvaradud/GetConfig.asp", "vault/x/"},
  };
  for (const Case& c : cases) {
    session().serverMap.clear();
    client.requests.clear();
    client.replies = {Reply::Answer(kConfig)};
    EXPECT_EQ(Init(DIRECT_MODE, c.url), S_OK) << c.url;
    EXPECT_THAT(client.requests, ElementsAre(c.request)) << c.url;
    EXPECT_EQ(session().serverRoot, c.serverRoot) << c.url;
  }
}

TEST_F(Connection, ConfigurationAnswerGivesTheNetworkAndItsServers) {
  client.replies = {Reply::Answer(
      "net?x?|Main?h1?vault?server|other?h2?d?more?server|misc?a?b?c?printer|tail?h?c?server")};
  ASSERT_EQ(Init(DIRECT_MODE, "http://vault/x"), S_OK);
  EXPECT_EQ(session().networkName, "net");
  EXPECT_EQ(session().scheme, "http");
  ASSERT_EQ(session().serverMap.size(), 2u);
  const ServerRecord& main = session().serverMap.at("main");
  EXPECT_EQ(main.name, "Main");
  EXPECT_EQ(main.host, "h1");
  EXPECT_EQ(main.codeDirectory, "vault");
  EXPECT_EQ(main.uploadMethod, "");
  const ServerRecord& other = session().serverMap.at("other");
  EXPECT_EQ(other.host, "h2");
  EXPECT_EQ(other.codeDirectory, "d");
  EXPECT_EQ(other.uploadMethod, "more");
}

TEST_F(Connection, OddSegments) {
  ReadConfiguration(session(), "solo|a?server|server|A?h?c?Server|x?h1?c?server|X?h2?c?server|");
  EXPECT_EQ(session().networkName, "");
  EXPECT_EQ(session().serverMap.size(), 3u);
  EXPECT_EQ(session().serverMap.at("a").host, "");  // missing separators leave fields empty
  EXPECT_EQ(session().serverMap.count(""), 1u);     // a bare "server" segment
  EXPECT_EQ(session().serverMap.at("x").host, "h2");  // a later record replaces an earlier
}

TEST_F(Connection, HttpsRequiredRetriesOverHttps) {
  client.replies = {Reply::Answer("ERROR: https required."), Reply::Answer(kConfig)};
  ASSERT_EQ(Init(DIRECT_MODE, "http://me:pw@vault/x"), S_OK);
  EXPECT_THAT(client.requests, ElementsAre("http://me:pw@vault/x/RorUvaradud/GetConfig.asp",
                                           "https://me:pw@vault/x/RorUvaradud/GetConfig.asp"));
  EXPECT_EQ(session().scheme, "https");
  std::string log = Log();
  EXPECT_NE(log.find("hresult: 0\nDescription: Failed to connect to: "
                     "http://vault/x/RorUvaradud/GetConfig.asp.  Trying again.\n"),
            std::string::npos);
  EXPECT_EQ(log.find("pw"), std::string::npos);
}

// An https address is never asked again over plain http, where the password
// would travel in clear; the failure is recorded as any other.
TEST_F(Connection, FailedHttpsIsNotRetriedOverHttp) {
  client.replies = {Reply::Failure({{12029, "cannot connect to https://vault"}})};
  EXPECT_EQ(Init(DIRECT_MODE, "https://vault/x"), E_FAIL);
  EXPECT_THAT(client.requests, ElementsAre("https://vault/x/RorUvaradud/GetConfig.asp"));
  EXPECT_THAT(Errors(), ElementsAre(Pair("12029", "cannot connect to https://vault")));
  std::string log = Log();
  EXPECT_NE(log.find("Description: Failed to connect to: "
                     "https://vault/x/RorUvaradud/GetConfig.asp\n"),
            std::string::npos);
  EXPECT_EQ(log.find("Trying again"), std::string::npos);

  client.replies = {Reply::Failure()};
  EXPECT_EQ(Init(DIRECT_MODE, "https://vault/x"), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("5116", "ERROR: Unable to get configuration from server.")));
}

TEST_F(Connection, AnswerThatOnlyLooksLikeHttpsRequiredIsAnError) {
  client.replies = {Reply::Answer("ERROR: https required")};
  EXPECT_EQ(Init(DIRECT_MODE, "http://vault/x"), E_FAIL);
  EXPECT_EQ(client.requests.size(), 1u);
  EXPECT_THAT(Errors(), ElementsAre(Pair("5114", "ERROR: https required")));
}

TEST_F(Connection, BothRequestsFail) {
  client.replies = {Reply::Failure({{12029, "first"}}), Reply::Failure({{12007, "second"}})};
  EXPECT_EQ(Init(DIRECT_MODE, "http://vault/x"), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("12029", "first"), Pair("12007", "second")));
  std::string log = Log();
  EXPECT_NE(log.find("Failed to connect to: http://vault/x/RorUvaradud/GetConfig.asp.  Trying "
                     "again."),
            std::string::npos);
  EXPECT_NE(log.find("Description: Failed to connect to: "
                     "https://vault/x/RorUvaradud/GetConfig.asp\n"),
            std::string::npos);

  client.replies = {Reply::Failure(), Reply::Failure()};
  session().serverMap.clear();
  EXPECT_EQ(Init(DIRECT_MODE, "http://vault/x"), E_FAIL);
  EXPECT_THAT(Errors(),
              ElementsAre(Pair("5116", "ERROR: Unable to get configuration from server.")));
}

TEST_F(Connection, InitWithANumberStoresTheModeAndFails) {
  UniqueVariant number(MakeI4Variant(3));
  EXPECT_EQ(object->Init(static_cast<EModes>(3), *number), E_FAIL);
  EXPECT_EQ(session().modeFlags, 3);
  EXPECT_TRUE(client.requests.empty());
}

TEST_F(Connection, ConfigurationIsReadOncePerObject) {
  client.replies = {Reply::Answer(kConfig)};
  ASSERT_EQ(Init(DIRECT_MODE, "http://vault/x"), S_OK);
  ASSERT_EQ(Init(HEADLESS, "http://other/y"), S_OK);
  EXPECT_EQ(client.requests.size(), 1u);
  EXPECT_EQ(session().modeFlags, HEADLESS);
  EXPECT_EQ(session().serverRoot, "http://other/y/");
  EXPECT_EQ(session().networkName, "net");
}

TEST_F(Connection, Credentials) {
  UniqueVariant name(MakeBstrVariant("alice")), secret(MakeBstrVariant("s3cret")),
      number(MakeI4Variant(42)), null;
  null.get()->vt = VT_NULL;
  EXPECT_EQ(object->SetUserName(*name), S_OK);
  EXPECT_EQ(object->SetPassword(*secret), S_OK);
  EXPECT_EQ(client.userName, "alice");
  EXPECT_EQ(client.password, "s3cret");
  EXPECT_EQ(object->SetUserName(*number), S_OK);
  EXPECT_EQ(client.userName, "42");
  EXPECT_EQ(object->SetUserName(*null), S_OK);  // cannot be text: nothing changes
  EXPECT_EQ(client.userName, "42");
  EXPECT_EQ(object->SetPassword(*null), S_OK);  // counts as the empty text
  EXPECT_EQ(client.password, "");
  client.credentialResult = E_FAIL;
  client.pendingErrors = {{5, "refused"}};
  EXPECT_EQ(object->SetUserName(*name), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("5", "refused")));
}

TEST_F(Connection, GetConnectionUrl) {
  client.replies = {Reply::Answer(kConfig)};
  ASSERT_EQ(Init(DIRECT_MODE, "http://vault/x"), S_OK);
  UniqueVariant server, codeDir, path(MakeBstrVariant("/Main/docs/a.prt"));
  EXPECT_EQ(object->GetConnectionURL(server.get(), codeDir.get(), path.get()), S_OK);
  EXPECT_EQ(Utf8FromBstr(server->bstrVal), "http://h1");
  EXPECT_EQ(Utf8FromBstr(codeDir->bstrVal), "/vault");
  EXPECT_EQ(Utf8FromBstr(path->bstrVal), "/docs/a.prt");

  UniqueVariant empty(MakeBstrVariant(""));
  EXPECT_EQ(object->GetConnectionURL(server.get(), codeDir.get(), empty.get()), S_OK);
  EXPECT_EQ(Utf8FromBstr(server->bstrVal), "http://vault/x/");
  EXPECT_EQ(codeDir->vt, VT_EMPTY);
  EXPECT_EQ(empty->vt, VT_EMPTY);
}

class MissingClient : public SessionFixture {};

TEST_F(MissingClient, QuestionOffersTheInstall) {
  UniqueVariant url(MakeBstrVariant("http://vault/x"));
  ui.buttonAnswers = {IDNO};
  EXPECT_EQ(object->Init(DIRECT_MODE, *url), E_FAIL);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].style, MB_YESNO | MB_ICONWARNING);
  EXPECT_NE(ui.boxes[0].text.find("3inet31.dll has not been installed"), std::string::npos);

  ui.buttonAnswers = {IDYES};
  EXPECT_EQ(object->Init(DIRECT_MODE, *url), E_FAIL);
  ASSERT_EQ(ui.boxes.size(), 3u);
  EXPECT_EQ(ui.boxes[2].text, "ERROR: Failed to load 3inet31.dll.");
  EXPECT_EQ(ui.boxes[2].style, MB_ICONERROR);

  ui.buttonAnswers = {IDYES};
  UniqueVariant name(MakeBstrVariant("me"));
  EXPECT_EQ(object->SetUserName(*name), E_FAIL);

  session().modeFlags = HEADLESS;
  EXPECT_EQ(object->Init(HEADLESS, *url), E_FAIL);
  EXPECT_EQ(ui.boxes.size(), 4u);
}

}  // namespace
}  // namespace dovetail
