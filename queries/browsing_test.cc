// GetRoot, GetChildren and GetURL against the scripted vault through the real
// transfer client, and against the fake client for an empty answer text.
#include "queries/browsing.h"

#include <gmock/gmock.h>

#include <random>

#include "platform/automation/variant_description.h"
#include "testing/connected_vault_session.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

// Drives GetRoot, GetChildren and GetURL through the automation object and compares the HRESULT,
// the result VARIANT as text, the request targets and the recorded errors. Children and Url start
// with a "stale" string in the result, so a failing call that forgot to clear it would show up
// instead of VT_EMPTY. BrowsingVault and BoundedAnswers talk to a scripted vault, the latter under
// a low answer limit and connecting by itself. BrowsingFake uses no vault and takes its replies
// from a queue.
class BrowsingVault : public ConnectedVaultSession {
 protected:
  std::pair<HRESULT, std::string> Children(const std::string& path) {
    UniqueVariant arg(MakeBstrVariant(path)), result(MakeBstrVariant("stale"));
    HRESULT hr = object->GetChildren(*arg, result.get());
    return {hr, DescribeVariant(*result)};
  }
  std::pair<HRESULT, std::string> Url(const std::string& page, const std::string& path) {
    UniqueVariant pageArg(MakeBstrVariant(page)), pathArg(MakeBstrVariant(path));
    UniqueVariant result(MakeBstrVariant("stale"));
    HRESULT hr = object->GetURL(*pageArg, *pathArg, result.get());
    return {hr, DescribeVariant(*result)};
  }
};

TEST_F(BrowsingVault, RootListsTheNetworkAndTheServersWithoutARequest) {
  // The root list shows the map key "alpha" and the host "h1"; the display form "Alpha" must not
  // appear. The expected text also fixes the order of the entries by key: alpha, down, srv.
  session().serverMap["alpha"] = {"Alpha", "h1", "d", ""};
  UniqueVariant result;
  EXPECT_EQ(object->GetRoot(MakeI4Variant(0), result.get()), S_OK);
  EXPECT_EQ(
      DescribeVariant(*result),
      "VT_BSTR \"net??network|alpha?h1?server|down?127.0.0.1:" + std::to_string(refusing.Port()) +
          "?server|srv?127.0.0.1:" + std::to_string(vault.Port()) + "?server|\"");
  EXPECT_THAT(Targets(), IsEmpty());
  EXPECT_EQ(object->GetRoot(MakeI4Variant(0), nullptr), E_POINTER);
}

TEST_F(BrowsingVault, ChildrenAsksTheLevelPage) {
  vault.On("/SILTMARSH/ui/getLevel.asp").Answer("a.prt|b.prt|");
  EXPECT_EQ(Children("srv/Projects/A b"),
            std::make_pair(S_OK, std::string("VT_BSTR \"a.prt|b.prt|\"")));
  // An empty page answer is a success with an empty string, which callers can tell from the
  // VT_EMPTY of a failure.
  vault.On("/SILTMARSH/ui/getLevel.asp").Answer("");
  EXPECT_EQ(Children("srv/Projects"), std::make_pair(S_OK, std::string("VT_BSTR \"\"")));
  // The server name "srv" picks the host and is dropped from the path; the space becomes %20 while
  // the slashes stay as they are.
  EXPECT_THAT(Targets(), ElementsAre("/SILTMARSH/ui/getLevel.asp?path=/Projects/A%20b&ActiveX=true",
                                     "/SILTMARSH/ui/getLevel.asp?path=/Projects&ActiveX=true"));
}

TEST_F(BrowsingVault, UrlAddsThePathUnlessThePageNamesIt) {
  vault.Otherwise().Answer("page answer");
  // The check for "path" is a plain substring test on the whole page text. Both "folderpath=" and
  // the file name "pathfinder.asp" therefore suppress the added parameter. When it is added, it
  // follows "?" or, if the page already has a query, "&".
  struct Case {
    const char* page;
    const char* target;
  } cases[] = {
      {"/custom/list.asp", "/SILTMARSH/custom/list.asp?path=/Projects/A"},
      {"/custom/list.asp?x=1", "/SILTMARSH/custom/list.asp?x=1&path=/Projects/A"},
      {"/custom/list.asp?folderpath=/x", "/SILTMARSH/custom/list.asp?folderpath=/x"},
      {"/custom/pathfinder.asp", "/SILTMARSH/custom/pathfinder.asp"},
  };
  for (const Case& c : cases) {
    std::size_t before = Targets().size();
    EXPECT_EQ(Url(c.page, "srv/Projects/A"),
              std::make_pair(S_OK, std::string("VT_BSTR \"page answer\"")));
    // Targets accumulate over the rows, so the count must grow by exactly one before the last
    // target can be taken as this row's request.
    ASSERT_EQ(Targets().size(), before + 1);
    EXPECT_EQ(Targets().back(), c.target);
  }
}

TEST_F(BrowsingVault, FailureRows) {
  vault.On("/SILTMARSH/ui/getLevel.asp").Answer("ERROR: no such folder");
  vault.On("/SILTMARSH/custom/a.asp").Answer("ERROR:denied");
  EXPECT_EQ(Children("srv/P"), std::make_pair(E_FAIL, std::string("VT_EMPTY")));
  EXPECT_THAT(Errors(), ElementsAre(Pair("", "ERROR: no such folder")));
  EXPECT_EQ(Url("/custom/a.asp", "srv/P"), std::make_pair(E_FAIL, std::string("VT_EMPTY")));
  // Just the second text is expected here, so the entry of the failed GetChildren call must no
  // longer be in the list.
  EXPECT_THAT(Errors(), ElementsAre(Pair("", "ERROR:denied")));

  // A refused connection: only the client's own error, no text of ours.
  for (bool children : {true, false}) {
    auto [hr, value] = children ? Children("down/P") : Url("/custom/a.asp", "down/P");
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(value, "VT_EMPTY");
    auto errors = Errors();
    // Stops the test here if the list is empty, since the next line reads its first entry.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, std::to_string(kTransferErrorCannotConnect));
  }

  UniqueVariant path(MakeBstrVariant("srv/P")), page(MakeBstrVariant("/custom/a.asp"));
  EXPECT_EQ(object->GetChildren(*path, nullptr), E_POINTER);
  EXPECT_EQ(object->GetURL(*page, *path, nullptr), E_POINTER);

  // A busy session refuses, and the result is cleared all the same.
  session().busy = true;
  EXPECT_EQ(Children("srv/P"), std::make_pair(E_FAIL, std::string("VT_EMPTY")));
  EXPECT_EQ(Url("/custom/a.asp", "srv/P"), std::make_pair(E_FAIL, std::string("VT_EMPTY")));
  UniqueVariant root;
  EXPECT_EQ(object->GetRoot(MakeI4Variant(0), root.get()), S_OK);  // no busy test
  // Only the first two calls reached this vault. The "down" requests went to another port, and the
  // calls with a null result or a busy session must send nothing.
  EXPECT_THAT(Targets(), ElementsAre("/SILTMARSH/ui/getLevel.asp?path=/P&ActiveX=true",
                                     "/SILTMARSH/custom/a.asp?path=/P"));
  EXPECT_THAT(Errors(), IsEmpty());
}

// Several megabytes, with bytes that are not UTF-8, come back byte for byte.
TEST_F(BrowsingVault, LargeAnswerWithInvalidUtf8PassesThroughAsBytes) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string answer(3 * 1024 * 1024, '\0');
  // The values run from 1 to 255: a remainder of 0 becomes 1 and 254 becomes 255. No NUL byte
  // occurs in the answer.
  for (char& c : answer) c = static_cast<char>(random() % 255 + 1);
  // Guarantees invalid UTF-8 whatever the generator gave: 0xff and 0xfe occur in no valid
  // sequence, and 0xc3 needs a continuation byte, which "(" is not.
  answer.replace(0, 4, "\xff\xfe\xc3(");
  vault.On("/SILTMARSH/ui/getLevel.asp").Answer(answer);
  UniqueVariant path(MakeBstrVariant("srv/P")), result;
  ASSERT_EQ(object->GetChildren(*path, result.get()), S_OK);
  ASSERT_EQ(result->vt, VT_BSTR);
  // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of three megabytes.
  EXPECT_TRUE(Utf8FromBstr(result->bstrVal) == answer);
}

// With the answer limit set low: page answers above it (the configuration,
// a folder listing) fail with an error entry that says so, and nothing of
// them is kept.
class BoundedAnswers : public VaultSession {
 protected:
  // As a member it is set before the test body runs, so it covers both the Connect calls and the
  // folder listing.
  ScopedEnvironment limit{"DOVETAIL_MAX_ANSWER_BYTES", "4096"};
};

TEST_F(BoundedAnswers, AnswerOverTheLimitFailsWithAnErrorEntry) {
  const std::string configuration = "net?x?|srv?" + HostAndPort() + "?SILTMARSH?server|";
  // The first Connect uses up both oversized answers, one for each scheme. The second Connect then
  // gets the short configuration and succeeds, which the listing below depends on.
  vault.On("/RorUvaradud/GetConfig.asp")
      .Answer(configuration + std::string(5000, 'x'))
      .Times(2)  // over http, then again over https
      .Answer(configuration);
  EXPECT_EQ(Connect(""), E_FAIL);
  EXPECT_THAT(Errors(), ::testing::Contains(Pair(
                            "12152", ::testing::AllOf(HasSubstr("/RorUvaradud/GetConfig.asp"),
                                                      HasSubstr("larger than 4096 bytes")))));
  ASSERT_EQ(Connect(""), S_OK);

  // Tests both sides of the limit: 4097 bytes fail once, then 4096 bytes are accepted, so the
  // limit itself is still allowed.
  vault.On("/SILTMARSH/ui/getLevel.asp").Answer(std::string(4097, 'a')).Times(1).Answer(
      std::string(4096, 'a'));
  UniqueVariant path(MakeBstrVariant("srv/P")), result(MakeBstrVariant("stale"));
  EXPECT_EQ(object->GetChildren(*path, result.get()), E_FAIL);
  EXPECT_EQ(DescribeVariant(*result), "VT_EMPTY");
  EXPECT_THAT(Errors(), ElementsAre(Pair("12152", HasSubstr("larger than 4096 bytes"))));
  EXPECT_EQ(object->GetChildren(*path, result.get()), S_OK) << "an answer of the limit's size";
}

class BrowsingFake : public SessionFixture {};

TEST_F(BrowsingFake, RootBeforeInitHasOnlyTheNetworkSegment) {
  UniqueVariant result;
  EXPECT_EQ(object->GetRoot(MissingArgument(), result.get()), S_OK);
  EXPECT_EQ(DescribeVariant(*result), "VT_BSTR \"??network|\"");
}

TEST_F(BrowsingFake, EmptyTextAndAFailedCallWithoutClientErrors) {
  UseFakeClient();
  // No Init runs in this test, so the scheme that starts the expected URLs is set by hand.
  session().scheme = "http";
  // Replies are used in order: the empty answer goes to GetChildren, the failure to GetURL.
  client.replies = {FakeTransferClient::Answer(""), FakeTransferClient::Failure()};
  UniqueVariant path(MakeBstrVariant("srv/P")), result(MakeBstrVariant("stale"));
  EXPECT_EQ(object->GetChildren(*path, result.get()), S_OK);
  EXPECT_EQ(DescribeVariant(*result), "VT_BSTR \"\"");
  UniqueVariant page(MakeBstrVariant("/a.asp"));
  EXPECT_EQ(object->GetURL(*page, *path, result.get()), E_FAIL);
  EXPECT_EQ(DescribeVariant(*result), "VT_EMPTY");
  // The client failed without reporting an error, and the component must not add an entry of its
  // own.
  EXPECT_THAT(Errors(), IsEmpty());
  EXPECT_THAT(client.requests,
              ElementsAre("http://srv/SILTMARSH/ui/getLevel.asp?path=/P&ActiveX=true",
                          "http://srv/SILTMARSH/a.asp?path=/P"));
}

}  // namespace
}  // namespace dovetail
