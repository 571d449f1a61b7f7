// The link set's submission and the link queries over real HTTP.
#include <gmock/gmock.h>

#include <filesystem>

#include "platform/files.h"
#include "testing/refusing_port.h"
#include "testing/scratch.h"
#include "testing/vault_session.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;

// Connects to the vault under /x before each test, so the configuration request is the first one
// recorded and the tests can count their own requests from there.
class LinkVaultTest : public VaultSession {
 protected:
  void SetUp() override {
    vault.On("/x/RorUvaradud/GetConfig.asp").Answer("net?a?|Main?127.0.0.1?vault?server|");
    ASSERT_EQ(Connect("/x"), S_OK);
  }
  // Rev "2" and guid "{G}" are fixed here; a call that adds a child to this parent has to name the
  // same two values.
  HRESULT CreateParent(const std::string& name) {
    return object->CreateParent(UniqueBstr(name).get(), UniqueBstr("/main/p/").get(),
                                UniqueBstr("2").get(), UniqueBstr("{G}").get(), VARIANT_TRUE, 1);
  }
  // The requests after the configuration request.
  std::vector<RecordedRequest> Posts() {
    std::vector<RecordedRequest> all = vault.Requests();
    // Needs at least one recorded request. SetUp's Connect leaves it, and a failed Connect ends
    // the test before its body runs.
    all.erase(all.begin());
    return all;
  }
  // GetLinks or GetLinks2 (when `revision` is given) into *links.
  HRESULT GetLinks(const std::string& path, const char* revision, INT category, BOOL recursive,
                   VARIANT* links) {
    // A null revision picks the method rather than an empty rev, so these requests carry no rev
    // parameter at all.
    if (revision == nullptr) {
      return object->GetLinks(UniqueBstr(path).get(), category, recursive, links);
    }
    return object->GetLinks2(UniqueBstr(path).get(), UniqueBstr(revision).get(), category,
                             recursive, links);
  }
};

TEST_F(LinkVaultTest, SubmitPostsTheWholeSetAndKeepsIt) {
  // The answers are used up in order: posts one and two get S_OK, the third gets S_OK with a
  // newline, and the fourth gets the error text.
  vault.On("/x/ui/addlinks.asp").Answer("S_OK").Times(2).Answer("S_OK\n").Times(1).Answer(
      "ERROR: no vault");
  ASSERT_EQ(CreateParent("Bob's <part>.asm"), S_OK);
  // The refused child must leave nothing behind: the document expected below holds one child, the
  // one from AddLinkExWithKey.
  ASSERT_EQ(object->AddLink(UniqueBstr("Bob's <part>.asm").get(), UniqueBstr("/main/p/").get(),
                            UniqueBstr("a&b.prt").get(), UniqueBstr("/main/c/").get(),
                            UniqueBstr("1").get(), 3, 4),
            E_FAIL)
      << "AddLink looks for a parent with empty rev and guid";
  // Finds the parent by name, vpath, rev and guid together, the four values CreateParent was
  // given.
  ASSERT_EQ(object->AddLinkExWithKey(
                UniqueBstr("Bob's <part>.asm").get(), UniqueBstr("/main/p/").get(),
                UniqueBstr("2").get(), UniqueBstr("{G}").get(), UniqueBstr("a&b.prt").get(),
                UniqueBstr("/main/c/").get(), UniqueBstr("1").get(), UniqueBstr("").get(),
                UniqueBstr("k\"1").get(), 3, 4),
            S_OK);
  // In attribute values <, >, & and the double quote are escaped while the apostrophe stays as it
  // is. The child's empty guid is still written, and the trailing 3 and 4 become type and
  // category.
  const std::string document =
      "<listgroup><parent name=\"Bob's &lt;part&gt;.asm\" vpath=\"/main/p/\" rev=\"2\" "
      "guid=\"{G}\" replace=\"1\"><child name=\"a&amp;b.prt\" vpath=\"/main/c/\" rev=\"1\" "
      "guid=\"\" key=\"k&quot;1\" type=\"3\" category=\"4\"/></parent></listgroup>";

  EXPECT_EQ(object->Submit(), S_OK);
  EXPECT_EQ(object->Submit(), S_OK);
  EXPECT_EQ(object->Submit(), E_FAIL) << "the answer must be exactly S_OK";
  // The near miss "S_OK\n" fails without an entry, whereas the error text of the fourth post is
  // recorded whole, under an empty number.
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(object->Submit(), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("", "ERROR: no vault")));

  std::vector<RecordedRequest> posts = Posts();
  // One post for each Submit: a refused answer is not tried again by itself, and the failed calls
  // did reach the vault.
  ASSERT_EQ(posts.size(), 4u);
  for (const RecordedRequest& post : posts) {
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, "/x/ui/addlinks.asp");
    EXPECT_EQ(post.Header("Accept-Language"), "en-us");
    // This vault never asks for credentials, so none may be sent.
    EXPECT_EQ(post.Header("Authorization"), "");
    EXPECT_EQ(post.body, document);
  }
  // Neither an accepted nor a refused Submit empties the set, which is why all four bodies are
  // equal.
  EXPECT_EQ(object->links().linkRoot.Xml(), document) << "the set stays as it was";
}

TEST_F(LinkVaultTest, PostsFollowTheSchemeTheConnectionSettledOn) {
  vault.On("/x/ui/addlinks.asp").Answer("S_OK");
  vault.On("/x/utilities/getlinks.asp").Answer("<links/>");
  // Set after Connect has finished, so both requests below must read the scheme from the session
  // when they are sent.
  session().scheme = "https";  // as after the configuration answered "https required"
  ASSERT_EQ(CreateParent("a.asm"), S_OK);
  EXPECT_EQ(object->Submit(), S_OK);
  UniqueVariant links;
  EXPECT_EQ(GetLinks("/main/a.asm", nullptr, 1, 0, links.get()), S_OK);
  std::vector<RecordedRequest> posts = Posts();
  ASSERT_EQ(posts.size(), 2u);
  // The posts are in call order: Submit's first, then the one from GetLinks.
  EXPECT_EQ(posts[0].scheme, "https");
  EXPECT_EQ(posts[1].scheme, "https");
}

TEST_F(LinkVaultTest, GetLinksAsksWithTheUrlPiecesAndAnEmptyBody) {
  vault.On("/x/utilities/getlinks.asp").Answer("<links/>");
  struct Case {
    const char* path;
    const char* revision;  // null: GetLinks
    INT category;
    // Only VARIANT_TRUE, which is -1, adds recursive=True. The third case passes 1 and the
    // parameter is left out, as it is for VARIANT_FALSE.
    BOOL recursive;
    // Slashes in the path stay, while &, space and # become %26, %20 and %23, so "R&D" cannot end
    // the file parameter early. A negative category is sent as it is.
    const char* target;
  } cases[] = {
      {"/Projects/A/asm1.asm", nullptr, 2, VARIANT_TRUE,
       "/x/utilities/getlinks.asp?file=/Projects/A/asm1.asm&linkcategory=2&recursive=True"},
      {"/Projects/A/asm1.asm", "3", 2, VARIANT_FALSE,
       "/x/utilities/getlinks.asp?file=/Projects/A/asm1.asm&rev=3&linkcategory=2"},
      {"/Projects/A/asm1.asm", nullptr, -1, 1,
       "/x/utilities/getlinks.asp?file=/Projects/A/asm1.asm&linkcategory=-1"},
      {"/Projects/R&D/a #1.asm", "B&C", 0, VARIANT_FALSE,
       "/x/utilities/getlinks.asp?file=/Projects/R%26D/a%20%231.asm&rev=B%26C&linkcategory=0"},
  };
  for (const Case& c : cases) {
    UniqueVariant links;
    EXPECT_EQ(GetLinks(c.path, c.revision, c.category, c.recursive, links.get()), S_OK);
    EXPECT_EQ(links->vt, VT_DISPATCH);
  }
  std::vector<RecordedRequest> posts = Posts();
  // Checked before the loop because post i is compared with case i; a surplus post would index
  // past the table.
  ASSERT_EQ(posts.size(), std::size(cases));
  for (std::size_t i = 0; i < posts.size(); ++i) {
    EXPECT_EQ(posts[i].method, "POST");
    EXPECT_EQ(posts[i].target, cases[i].target);
    EXPECT_EQ(posts[i].Header("Accept-Language"), "en-us");
    // A post without a body must still state its length.
    EXPECT_EQ(posts[i].Header("Content-Length"), "0");
    EXPECT_EQ(posts[i].body, "");
  }
}

TEST_F(LinkVaultTest, ACallerWalksTheAnswerThroughIDispatch) {
  vault.On("/x/utilities/getlinks.asp")
      .Answer("<links><link name=\"a.prt\" vpath=\"/P/\"/><link name=\"b&amp;c.prt\"/></links>");
  UniqueVariant links;
  ASSERT_EQ(GetLinks("/P/asm1.asm", nullptr, 1, VARIANT_TRUE, links.get()), S_OK);
  ASSERT_EQ(links->vt, VT_DISPATCH);
  // Each step calls into the object the previous one returned, so the steps are ASSERTs: going on
  // after a failure would use a variant that holds no object.
  UniqueVariant nodes, length, second, name, pattern(MakeBstrVariant("//link"));
  ASSERT_EQ(InvokeByName(links->pdispVal, "selectNodes", {*pattern}, nodes.get()), S_OK);
  ASSERT_EQ(InvokeByName(nodes->pdispVal, "length", {}, length.get()), S_OK);
  EXPECT_EQ(length->lVal, 2);
  // Items count from 0, so 1 is the second link, the one whose name needs its &amp; turned back
  // into &.
  ASSERT_EQ(InvokeByName(nodes->pdispVal, "item", {MakeI4Variant(1)}, second.get()), S_OK);
  UniqueVariant attribute(MakeBstrVariant("name"));
  ASSERT_EQ(InvokeByName(second->pdispVal, "getAttribute", {*attribute}, name.get()), S_OK);
  EXPECT_EQ(Utf8FromBstr(name->bstrVal), "b&c.prt");
}

// Every answer gives the caller a document; one that is not XML gives an
// empty document and an error entry saying so, so that it is not taken for a
// file without links. The parser reads no entity from outside.
TEST_F(LinkVaultTest, AnswerThatIsNotXmlGivesAnEmptyDocumentAndSaysWhy) {
  // A real, readable file, so that an external entity that did get expanded would show up as this
  // text.
  std::string secret = folder + "/secret.txt";
  ASSERT_TRUE(WriteFileAtomically(secret, "SECRET"));
  std::string bomb = "<!DOCTYPE links [<!ENTITY a \"aaaaaaaaaa\">";
  // Entity a is ten characters and each of the nine letters b to j multiplies by ten, so &j; would
  // expand to 10^10 characters from a document of well under a kilobyte.
  for (char e = 'b'; e <= 'j'; ++e) {  // each expands to ten of the one before
    std::string value;
    for (int i = 0; i < 10; ++i) value += std::string("&") + static_cast<char>(e - 1) + ";";
    bomb += std::string("<!ENTITY ") + e + " \"" + value + "\">";
  }
  bomb += "]><links>&j;</links>";
  struct Case {
    const char* what;
    std::string answer;
    // The status does not decide the outcome: the page sent with 500 still gives S_OK from
    // GetLinks, and its entry comes from the missing </html>.
    int status;
    bool xml;
  };
  // Each failing row breaks a different rule. In the UTF-8 row, for example, C3 announces a
  // two-byte sequence but 28 is not a continuation byte.
  const Case cases[] = {
      {"links", "<links file=\"/P/a.asm\"><children/></links>", 200, true},
      {"HTML error page", "<html><body>Internal error</body>", 500, false},
      {"garbage", "S_OK\x01\x02 not a document", 200, false},
      {"invalid UTF-8", "<links file=\"\xC3\x28\"/>", 200, false},
      {"entity bomb", bomb, 200, false},
      {"external entity",
       "<!DOCTYPE links [<!ENTITY s SYSTEM \"file://" + secret + "\">]><links>&s;</links>", 200,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vault.On("/x/utilities/getlinks.asp").Answer(c.answer).WithStatus(c.status);
    UniqueVariant links;
    ASSERT_EQ(GetLinks("/P/a.asm", nullptr, 1, 0, links.get()), S_OK);
    ASSERT_EQ(links->vt, VT_DISPATCH);
    UniqueVariant xml;
    ASSERT_EQ(InvokeByName(links->pdispVal, "xml", {}, xml.get()), S_OK);
    std::vector<std::pair<std::string, std::string>> errors = Errors();
    if (c.xml) {
      EXPECT_EQ(Utf8FromBstr(xml->bstrVal), c.answer);
      EXPECT_TRUE(errors.empty());
    } else {
      EXPECT_EQ(Utf8FromBstr(xml->bstrVal), "") << "an empty document";
      // Exactly one entry in every round, so those of earlier cases must not carry over.
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].first, "5118");
      // The entry names the page with its query, which tells the maintainer which request got the
      // bad answer.
      EXPECT_THAT(errors[0].second, HasSubstr("/x/utilities/getlinks.asp?file=/P/a.asm"));
      EXPECT_THAT(errors[0].second, HasSubstr("is not XML"));
      EXPECT_THAT(errors[0].second, Not(HasSubstr("SECRET")));
    }
  }
  EXPECT_EQ(object->GetLinks(UniqueBstr("/P/a.asm").get(), 1, 0, nullptr), E_INVALIDARG);

  RefusingPort closed;
  session().serverRoot = closed.Url() + "/x";
  // The out variant starts with a string in it, so VT_EMPTY below shows that a failed query clears
  // the old value. VariantCopy duplicates the string, leaving each variant its own to free.
  UniqueVariant old(MakeBstrVariant("replaced")), links;
  VariantCopy(links.get(), old.operator->());
  EXPECT_EQ(GetLinks("/P/a.asm", "1", 1, 0, links.get()), E_FAIL);
  EXPECT_EQ(links->vt, VT_EMPTY);
  EXPECT_TRUE(Errors().empty()) << "a send that fails records nothing";
}

// An answer larger than the answer limit fails the query, keeps nothing of
// it and says why; the limit is a setting.
TEST_F(LinkVaultTest, AnswerOverTheLimitFailsWithAnErrorEntry) {
  // Set after SetUp has connected, so the limit must be looked up later than that.
  ScopedEnvironment limit("DOVETAIL_MAX_ANSWER_BYTES", "1000");
  // The tags add 15 bytes: the first answer is 1015 bytes and passes the limit of 1000, the second
  // is 915 and fits.
  vault.On("/x/utilities/getlinks.asp")
      .Answer("<links>" + std::string(1000, ' ') + "</links>")
      .Times(1)
      .Answer("<links>" + std::string(900, ' ') + "</links>");
  UniqueVariant links;
  EXPECT_EQ(GetLinks("/P/a.asm", nullptr, 1, 0, links.get()), E_FAIL);
  EXPECT_EQ(links->vt, VT_EMPTY);
  EXPECT_THAT(Errors(), ElementsAre(Pair("5117", HasSubstr("larger than 1000 bytes"))));
  EXPECT_EQ(GetLinks("/P/a.asm", nullptr, 1, 0, links.get()), S_OK) << "within the limit";
  EXPECT_TRUE(Errors().empty());
}

// A session whose client holds the vault's credentials: the posts answer the
// vault's challenge with them, never before it, and only while the client has
// been let in with exactly those.
class LinkPostCredentialsTest : public VaultSession {
 protected:
  // Does not connect, because the tests differ in how the credentials reach the session and that
  // has to happen first.
  void SetUp() override {
    vault.RequireBasicAuth("anna", kPassword);
    vault.On("/x/RorUvaradud/GetConfig.asp").Answer("net?a?|Main?127.0.0.1?vault?server|");
  }
  void GiveUserName(const std::string& text) {
    UniqueVariant value(MakeBstrVariant(text));
    ASSERT_EQ(object->SetUserName(*value), S_OK);
  }
  void GivePassword(const std::string& text) {
    UniqueVariant value(MakeBstrVariant(text));
    ASSERT_EQ(object->SetPassword(*value), S_OK);
  }
  // The Authorization header of each post to the link page, in order.
  std::vector<std::string> PostAuthorizations() {
    std::vector<std::string> seen;
    for (const RecordedRequest& r : vault.Requests()) {
      // Requests for other pages are challenged and recorded too, so they are filtered out. A post
      // without the header counts as an empty string.
      if (r.path == "/x/ui/addlinks.asp") seen.push_back(r.Header("Authorization"));
    }
    return seen;
  }
  // True iff a file the session wrote (error log, registry store) holds `text`.
  bool AnyFileHolds(const std::string& text) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file() && ReadTestFile(entry.path().string()).find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // AnyFileHolds looks for this as a substring, so it must be a text that no written file would
  // contain by chance.
  static constexpr const char* kPassword = "pa55-Word-Xq7";
};

TEST_F(LinkPostCredentialsTest, SubmitAnswersTheChallengeWithTheSessionsCredentials) {
  // A challenged post does not use up a scripted answer: S_OK is there once and still reaches the
  // repeated post of the first Submit.
  vault.On("/x/ui/addlinks.asp").Answer("S_OK").Times(1).Answer("ERROR: no vault for " +
                                                                std::string("anna"));
  // Both are given before Connect, so the client is let in with exactly the pair that Submit later
  // borrows.
  GiveUserName("anna");
  GivePassword(kPassword);
  ASSERT_EQ(Connect("/x"), S_OK);
  ASSERT_EQ(object->CreateParent(UniqueBstr("a.asm").get(), UniqueBstr("/main/p/").get(),
                                 UniqueBstr("2").get(), UniqueBstr("{G}").get(), VARIANT_TRUE, 1),
            S_OK);
  EXPECT_EQ(object->Submit(), S_OK);
  EXPECT_EQ(object->Submit(), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("", "ERROR: no vault for anna")));
  const std::string basic = "Basic YW5uYTpwYTU1LVdvcmQtWHE3";
  // Two posts for each Submit, one bare and one after the challenge. The second Submit starts bare
  // again although the credentials were accepted before.
  EXPECT_THAT(PostAuthorizations(), ElementsAre("", basic, "", basic));

  // A changed password was never let in: nothing is lent, nothing is sent.
  GivePassword("other-Secret-9");
  EXPECT_EQ(object->Submit(), E_FAIL);
  // Only one bare post is added; the challenge to it goes unanswered.
  EXPECT_THAT(PostAuthorizations(), ElementsAre("", basic, "", basic, ""));
  for (const auto& [number, text] : Errors()) EXPECT_THAT(text, Not(HasSubstr(kPassword)));
  EXPECT_FALSE(AnyFileHolds(kPassword));
  EXPECT_FALSE(AnyFileHolds("other-Secret-9"));
}

TEST_F(LinkPostCredentialsTest, ASessionWhoseClientHoldsNoCredentialsSendsNone) {
  // The credentials in the URL let Init in, but the client holds none to lend.
  UniqueVariant url(MakeBstrVariant("http://anna:" + std::string(kPassword) + "@" +
                                    HostAndPort() + "/x"));
  ASSERT_EQ(object->Init(HEADLESS, *url), S_OK);
  vault.On("/x/ui/addlinks.asp").Answer("S_OK");
  ASSERT_EQ(object->CreateParent(UniqueBstr("a.asm").get(), UniqueBstr("/main/p/").get(),
                                 UniqueBstr("2").get(), UniqueBstr("{G}").get(), VARIANT_TRUE, 1),
            S_OK);
  // The scripted S_OK is never reached, since the single post ends at the challenge.
  EXPECT_EQ(object->Submit(), E_FAIL);
  EXPECT_THAT(PostAuthorizations(), ElementsAre(""));
  EXPECT_FALSE(AnyFileHolds(kPassword));
}

}  // namespace
}  // namespace dovetail
