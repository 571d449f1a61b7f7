/*
 * Checks the request layer against a fake transfer client that plays back scripted results and
 * records what it was asked to do. Each test first fills client.replies, uploadResults or
 * pendingErrors, makes its call, then compares the HRESULT with the recorded traffic and errors.
 * Scripted results are used up in order, so another failing transfer needs uploadResults loaded
 * again.
 */
#include "core/request_layer.h"

#include <gmock/gmock.h>

#include "testing/session_fixture.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

class RequestLayer : public SessionFixture {
 protected:
  RequestLayer() {
    UseFakeClient();
    session().scheme = "http";
    session().serverMap["main"] = {"Main", "h1", "vault", "POST"};
  }
};

TEST_F(RequestLayer, IssueRequestTellsAbsentFromEmpty) {
  client.replies = {FakeTransferClient::Answer(""), FakeTransferClient::Absent(),
                    FakeTransferClient::Failure({{12029, "no"}})};
  // Shared by the three calls, so going from empty to nullopt and back to empty shows that each
  // call overwrites it, the failing one included.
  std::optional<std::string> answer;
  EXPECT_EQ(IssueRequest(session(), "http://h1/a", &answer), S_OK);
  EXPECT_EQ(answer, std::optional<std::string>(""));
  EXPECT_EQ(IssueRequest(session(), "http://h1/b", &answer), S_OK);
  EXPECT_EQ(answer, std::nullopt);
  EXPECT_EQ(IssueRequest(session(), "http://h1/c", &answer), E_FAIL);
  EXPECT_EQ(answer, std::optional<std::string>(""));
  EXPECT_THAT(Errors(), ElementsAre(Pair("12029", "no")));
}

ServerRequest Upload() {
  return {"/w/a.prt", "http://h1/ASUserInfo/up1/a.prt", "http://h1", "up0815/", "/vault",
          "/docs/", "a.prt"};
}

TEST_F(RequestLayer, StartTransferRetriesOnce) {
  // One failure, then one success: the same upload is sent twice, and neither an error nor a
  // clean-up request remains.
  client.uploadResults = {E_FAIL, S_OK};
  EXPECT_EQ(StartTransfer(session(), Upload(), "POST"), S_OK);
  EXPECT_THAT(client.uploads, ElementsAre("POST /w/a.prt http://h1/ASUserInfo/up1/a.prt",
                                          "POST /w/a.prt http://h1/ASUserInfo/up1/a.prt"));
  EXPECT_TRUE(Errors().empty());
  EXPECT_TRUE(client.requests.empty());
}

TEST_F(RequestLayer, StartTransferFailsCleansUpAndExplains) {
  client.uploadResults = {E_FAIL, E_FAIL};
  // The first pending error, 12029, comes out as 2111 with the longer text; 12002 keeps its own
  // number and follows it.
  client.pendingErrors = {{12029, "cannot connect"}, {12002, "timed out"}};
  EXPECT_EQ(StartTransfer(session(), Upload(), "PUT"), E_FAIL);
  EXPECT_THAT(client.uploads, ElementsAre("PUT /w/a.prt http://h1/ASUserInfo/up1/a.prt",
                                          "PUT /w/a.prt http://h1/ASUserInfo/up1/a.prt"));
  EXPECT_THAT(client.requests,
              ElementsAre("http://h1/vault/ui/checkin.asp?path=/docs/&filename=up0815 "
                          "&action=cleanDir"));
  EXPECT_THAT(Errors(), ElementsAre(Pair("2111",
                                         "ERROR: Failed to connect to server.\nContact your "
                                         "System Administrator, \nthe FTP service may be turned "
                                         "off."),
                                    Pair("12002", "timed out")));

  // No pending errors are loaded this time, so 2111 carries the short text.
  client.uploadResults = {E_FAIL, E_FAIL};
  EXPECT_EQ(StartTransfer(session(), Upload(), "PUT"), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("2111", "ERROR: Failed to connect to server.")));

  session().transferClient.Reset();  // a session that never got a client
  EXPECT_EQ(StartTransfer(session(), Upload(), "PUT"), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("2111", "ERROR: Failed to connect to server.")));
}

TEST_F(RequestLayer, CleanUpWithAnEmptyTokenAndAFailedRequest) {
  // Unlike a failing IssueRequest, a failing clean-up leaves its error out of the list. In the
  // path the ampersand is escaped as %26, while the slashes stay.
  client.replies = {FakeTransferClient::Failure({{1, "x"}})};
  EXPECT_EQ(CleanUpUpload(session(), "http://h1", "", "/vault", "/a&b/"), E_FAIL);
  EXPECT_THAT(client.requests,
              ElementsAre("http://h1/vault/ui/checkin.asp?path=/a%26b/&filename=&action=cleanDir"));
  EXPECT_TRUE(Errors().empty());
}

}  // namespace
}  // namespace dovetail
