#include "platform/http/xml_http_request.h"

#include <gmock/gmock.h>

#include "platform/files.h"
#include "testing/refusing_port.h"
#include "testing/scratch.h"
#include "testing/scripted_vault.h"

namespace dovetail {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class XmlHttpRequestTest : public ::testing::Test {
 protected:
  XmlHttpRequestTest() {
    vault.Start();
    settings.caFile = vault.CaFile();
  }
  ScriptedVault vault;
  HttpSettings settings;
};

TEST_F(XmlHttpRequestTest, PostsExactlyWhatItWasGivenAndReadsTheAnswer) {
  vault.On("/x/ui/addlinks.asp").Answer("<ok n='1'>S_OK</ok>").WithStatus(201);
  XmlHttpRequest request(settings);
  EXPECT_EQ(request.Send("early"), E_UNEXPECTED);
  EXPECT_EQ(request.SetRequestHeader("A", "b"), E_UNEXPECTED);
  ASSERT_EQ(request.Open("post", vault.Url() + "/x/ui/addlinks.asp?a=R&D", true, "", ""), S_OK);
  ASSERT_EQ(request.SetRequestHeader("Accept-Language", "en-us"), S_OK);
  ASSERT_EQ(request.Send("<listgroup><parent name=\"B&apos;s\"/></listgroup>"), S_OK);

  EXPECT_EQ(request.Status(), 201);
  EXPECT_EQ(request.ResponseText(), "<ok n='1'>S_OK</ok>");
  EXPECT_EQ(request.ResponseXml()->DocumentElement().Attribute("n"), "1");
  EXPECT_EQ(request.ResponseXml(), request.ResponseXml()) << "one document per answer";
  EXPECT_TRUE(request.Error().empty());
  std::vector<RecordedRequest> got = vault.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].target, "/x/ui/addlinks.asp?a=R&D");
  EXPECT_EQ(got[0].Header("Accept-Language"), "en-us");
  EXPECT_EQ(got[0].Header("Content-Type"), "text/plain;charset=UTF-8");
  EXPECT_EQ(got[0].Header("Expect"), "");
  EXPECT_EQ(got[0].body, "<listgroup><parent name=\"B&apos;s\"/></listgroup>");

  // Sent again without a body, over TLS: no body, no content type.
  ASSERT_EQ(request.Open("POST", vault.HttpsUrl() + "/x/ui/addlinks.asp", false, "", ""), S_OK);
  ASSERT_EQ(request.Send(std::nullopt), S_OK);
  got = vault.Requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].scheme, "https");
  EXPECT_EQ(got[1].Header("Accept-Language"), "") << "Open starts a new request";
  EXPECT_EQ(got[1].Header("Content-Type"), "");
  EXPECT_EQ(got[1].Header("Content-Length"), "0");
  EXPECT_EQ(got[1].body, "");
}

TEST_F(XmlHttpRequestTest, RequestsOfAllObjectsShareTheirConnections) {
  vault.On("/p").Answer("S_OK");
  for (int i = 0; i < 3; ++i) {
    XmlHttpRequest request(settings);
    ASSERT_EQ(request.Open("POST", vault.Url() + "/p", false, "", ""), S_OK);
    ASSERT_EQ(request.Send("x"), S_OK);
  }
  std::vector<RecordedRequest> got = vault.Requests();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_NE(got[0].clientPort, 0);
  EXPECT_EQ(got[1].clientPort, got[0].clientPort);
  EXPECT_EQ(got[2].clientPort, got[0].clientPort);
}

TEST_F(XmlHttpRequestTest, AnswersThatAreNotXmlGiveAnEmptyDocument) {
  ScratchFolder scratch;
  std::string secret = scratch.path() + "/secret.txt";
  ASSERT_TRUE(WriteFileAtomically(secret, "SECRET"));
  vault.On("/html").Answer("<html><body>Server error<br></body></html>").WithStatus(500);
  vault.On("/entity").Answer("<!DOCTYPE l [<!ENTITY s SYSTEM \"file://" + secret +
                             "\">]><links>&s;</links>");
  for (const char* page : {"/html", "/entity"}) {
    XmlHttpRequest request(settings);
    ASSERT_EQ(request.Open("GET", vault.Url() + page, false, "", ""), S_OK);
    ASSERT_EQ(request.Send(std::nullopt), S_OK) << "any answer is an answer";
    std::shared_ptr<XmlDocument> doc = request.ResponseXml();
    EXPECT_FALSE(doc->DocumentElement()) << page;
    EXPECT_THAT(doc->Xml(), Not(HasSubstr("SECRET")));
  }
}

TEST_F(XmlHttpRequestTest, SendsCredentialsOnlyWhenGivenThem) {
  vault.RequireBasicAuth("ann", "pw");
  vault.On("/p").Answer("S_OK");
  XmlHttpRequest request(settings);
  ASSERT_EQ(request.Open("POST", vault.Url() + "/p", false, "", ""), S_OK);
  ASSERT_EQ(request.Send("x"), S_OK);
  EXPECT_EQ(request.Status(), 401);
  ASSERT_EQ(request.Open("POST", vault.Url() + "/p", false, "ann", "pw"), S_OK);
  ASSERT_EQ(request.Send("x"), S_OK);
  EXPECT_EQ(request.Status(), 200);
  EXPECT_EQ(request.ResponseText(), "S_OK");
  std::vector<RecordedRequest> got = vault.Requests();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0].Header("Authorization"), "");
  EXPECT_EQ(got.back().Header("Authorization"), "Basic YW5uOnB3");
}

TEST_F(XmlHttpRequestTest, RefusesWhatItCannotSendAndSaysWhyWithoutCredentials) {
  XmlHttpRequest request(settings);
  EXPECT_EQ(request.Open("", vault.Url(), false, "", ""), E_INVALIDARG);
  EXPECT_EQ(request.Open("PO ST", vault.Url(), false, "", ""), E_INVALIDARG);
  EXPECT_EQ(request.Open("GET", "file:///etc/passwd", false, "", ""), E_INVALIDARG);
  EXPECT_EQ(request.Open("GET", "vault/x", false, "", ""), E_INVALIDARG);
  ASSERT_EQ(request.Open("GET", vault.Url(), false, "", ""), S_OK);
  EXPECT_EQ(request.SetRequestHeader("X-A", "1\r\nX-Injected: 2"), E_INVALIDARG);
  EXPECT_EQ(request.SetRequestHeader("X A", "1"), E_INVALIDARG);
  EXPECT_EQ(request.SetRequestHeader("", "1"), E_INVALIDARG);

  RefusingPort closed;
  std::string url = "http://ann:secret@127.0.0.1:" + std::to_string(closed.Port()) + "/p";
  ASSERT_EQ(request.Open("POST", url, false, "", ""), S_OK);
  EXPECT_EQ(request.Send("x"), E_FAIL);
  EXPECT_EQ(request.Status(), 0);
  EXPECT_FALSE(request.ResponseXml()->DocumentElement());
  EXPECT_THAT(request.Error(), HasSubstr("127.0.0.1:" + std::to_string(closed.Port()) + "/p"));
  EXPECT_THAT(request.Error(), Not(HasSubstr("secret")));
}

}  // namespace
}  // namespace dovetail
