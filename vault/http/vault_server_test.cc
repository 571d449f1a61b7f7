#include "vault/http/vault_server.h"

#include <httplib.h>

#include <filesystem>
#include <thread>

#include <gmock/gmock.h>

#include "testing/raw_http_client.h"
#include "testing/scratch.h"
#include "vault/store/passwords.h"
#include "vault/store/sqlite_store.h"

namespace dovetail::vault {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

struct Reply {
  int status = 0;
  std::string body;
  std::string retryAfter;  // the Retry-After header
};

// A vault in a scratch folder, served in-process on 127.0.0.1 with an
// ephemeral port, with the users anna and bob.
class VaultServerTest : public ::testing::Test {
 protected:
  explicit VaultServerTest(VaultSettings settings = {}) : settings_(std::move(settings)) {}

  void SetUp() override {
    std::string error;
    store_ = SqliteStore::Open(data_.path() + "/vault.db", &error);
    ASSERT_TRUE(store_) << error;
    contents_ = OpenFileContentStore(data_.path(), &error);
    ASSERT_TRUE(contents_) << error;
    store_->Transact([](Store& s) {
      // A cheap hash keeps the tests fast; the cost is read from the hash.
      s.PutUser(User{"anna", HashPassword("anna-pw", 1000)});
      s.PutUser(User{"bob", HashPassword("bob-pw", 1000)});
      return true;
    });
    server_ = std::make_unique<VaultServer>(*store_, *contents_, settings_, [this] { return now_; });
    ListenOptions listen;
    listen.clock = &wire_;
    ASSERT_TRUE(server_->Listen(listen, &error)) << error;
    url_ = server_->Url();
    port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
    serving_ = std::thread([this] { server_->Serve(); });
    // Wait until it accepts: a first request gets its answer.
    Call("", "", "GET", "/");
  }
  void TearDown() override {
    if (server_) server_->Stop();
    if (serving_.joinable()) serving_.join();
  }

  Reply Call(const std::string& user, const std::string& password, const std::string& method,
             const std::string& target, const std::string& body = "") {
    httplib::Client client("127.0.0.1", port_);
    if (!user.empty()) client.set_basic_auth(user.c_str(), password.c_str());
    httplib::Result result =
        method == "GET"    ? client.Get(target.c_str())
        : method == "POST" ? client.Post(target.c_str(), body, "application/octet-stream")
                           : client.Put(target.c_str(), body, "application/octet-stream");
    return result ? Reply{result->status, result->body, result->get_header_value("Retry-After")}
                  : Reply{-1, "", ""};
  }
  // A page of the code directory, asked by `user` (anna or bob).
  std::string Page(const std::string& user, const std::string& pageAndQuery) {
    Reply reply = Call(user, user + "-pw", "GET", "/SILTMARSH/ui/" + pageAndQuery);
    EXPECT_EQ(reply.status, 200) << pageAndQuery;
    return reply.body;
  }
  // Uploads `bytes` as `name` into `folder` and registers it with `action`;
  // returns the registration's answer.
  std::string CheckIn(const std::string& user, const std::string& folder, const std::string& name,
                      const std::string& bytes, const std::string& action,
                      const std::string& extra = "") {
    std::string base = "checkin.asp?path=" + folder + "&filename=" + name;
    std::string token = Page(user, base + "&action=makeDir");
    if (token.rfind("ERROR", 0) == 0) return token;
    Reply upload = Call(user, user + "-pw", "POST", "/ASUserInfo" + token + name, bytes);
    if (upload.status != 200) return "upload " + std::to_string(upload.status) + " " + upload.body;
    return Page(user, base + "&incoming=" + token + "&action=" + action + extra +
                          "&return=latestRevNum");
  }
  std::size_t StoredContents() { return contents_->Addresses().size(); }

  ScratchFolder data_;
  VaultSettings settings_;
  std::int64_t now_ = 1'800'000'000;
  // The clock of the connections' deadlines.
  FakeClock wire_;
  std::unique_ptr<SqliteStore> store_;
  std::unique_ptr<ContentStore> contents_;
  std::unique_ptr<VaultServer> server_;
  std::thread serving_;
  std::string url_;
  int port_ = 0;
};

TEST_F(VaultServerTest, ConfigurationNamesTheVaultItselfBelowRootAndCodeDirectory) {
  std::string expected =
      "Dovetail?1?|vault?127.0.0.1:" + std::to_string(port_) + "?SILTMARSH?POST?server|";
  for (const char* target : {"/RorUvaradud/GetConfig.asp", "/SILTMARSH/rorUVARADUD/getconfig.asp"}) {
    Reply reply = Call("anna", "anna-pw", "GET", target);
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_EQ(reply.body, expected) << target;
  }
}

TEST_F(VaultServerTest, RefusesEveryRequestWithoutTheRightCredentials) {
  struct Case {
    const char* user;
    const char* password;
  } cases[] = {{"", ""}, {"anna", "wrong"}, {"carol", "anna-pw"}, {"anna", ""}, {"ANNA", "bob-pw"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.user, c.password, "GET", "/RorUvaradud/GetConfig.asp").status, 401) << c.user;
    EXPECT_EQ(Call(c.user, c.password, "POST", "/ASUserInfo/00/x", "bytes").status, 401) << c.user;
  }
  // The user name is matched without regard to case, the password exactly.
  EXPECT_EQ(Call("ANNA", "anna-pw", "GET", "/RorUvaradud/GetConfig.asp").status, 200);
  EXPECT_EQ(StoredContents(), 0u);
}

TEST_F(VaultServerTest, RefusesPathsThatLeaveTheTreeOrHoldForbiddenNames) {
  const char* badPaths[] = {"/..", "/a/../../etc", "/.", "/a%5Cb", "/a%01b"};
  for (const char* path : badPaths) {
    std::string p = path;
    EXPECT_THAT(Page("anna", "checkin.asp?path=" + p + "&filename=x&action=exist"),
                MatchesRegex("ERROR: the path .* is not allowed"))
        << path;
    EXPECT_THAT(Page("anna", "newItem.asp?path=" + p + "&filename=x&newItemType=folder"),
                StartsWith("ERROR: "))
        << path;
    EXPECT_EQ(Call("anna", "anna-pw", "GET", p + "/x").status, 404) << path;
  }
  for (const char* name : {"..", "a%2Fb", "page.ASP", "x.!!1", "_qxsDocCtrl", "a%3Fb", ""}) {
    EXPECT_THAT(Page("anna", std::string("newItem.asp?path=/&filename=") + name +
                                 "&newItemType=folder"),
                StartsWith("ERROR: "))
        << name;
  }
  EXPECT_EQ(Page("anna", "getLevel.asp?path=/"), "");
}

TEST_F(VaultServerTest, UploadsBecomeRevisionsThatDownloadAndDescribeThemselves) {
  EXPECT_EQ(Page("anna", "checkin.asp?path=/docs/&filename=a.txt&action=exist"), "S_FALSE");
  EXPECT_EQ(CheckIn("anna", "/docs/", "a.txt", "abc", "addFile",
                    "&location=/w/a.txt&machineName=BOX&guid={G-1}"),
            "1");
  EXPECT_EQ(Page("anna", "checkin.asp?path=/docs&filename=a.txt&action=exist"), "S_OK");
  EXPECT_EQ(Page("anna", "checkin.asp?path=/&filename=docs&action=exist"), "S_OK");
  EXPECT_EQ(Call("anna", "anna-pw", "GET", "/docs/a.txt").body, "abc");
  // The checksum the client computes for "abc".
  EXPECT_EQ(Page("anna", "fileStatus.asp?filename=a.txt&path=/docs/&action=CRC"), "0x352441c2");
  EXPECT_EQ(Page("anna", "getProps.asp?path=/docs/&filename=a.txt"), "Rev=1!?!GUID={G-1}");

  EXPECT_EQ(CheckIn("anna", "/docs/", "a.txt", "abcd", "checkIn", "&comment=second"), "2");
  EXPECT_EQ(Call("anna", "anna-pw", "GET", "/docs/a.txt").body, "abcd");
  EXPECT_EQ(Call("anna", "anna-pw", "GET", "/docs/_qxsDocCtrl/a.txt.!!1").body, "abc");
  EXPECT_EQ(Page("anna", "checkin.asp?path=/docs&filename=a.txt&action=latestRevNum"), "2");
  EXPECT_EQ(Page("bob", "checkin.asp?path=/docs&filename=missing&action=latestRevNum"),
            "E_NOTFOUND");

  // Identity questions, below the root as the query pages ask them.
  EXPECT_EQ(Call("bob", "bob-pw", "GET", "/brenlowsearch/GUIDexist.asp?GUID={g-1}&Scope=").body,
            "S_TRUE");
  EXPECT_EQ(Call("bob", "bob-pw", "GET", "/brenlowsearch/GUIDexist.asp?GUID={G-1}&Scope=/other")
                .body,
            "S_FALSE");
  EXPECT_EQ(Call("bob", "bob-pw", "GET", "/brenlowsearch/GetFileName.asp?GUID={G-1}&Scope=").body,
            "/docs/a.txt");

  // The strict actions refuse what does not fit them.
  EXPECT_THAT(CheckIn("anna", "/docs/", "a.txt", "x", "addFile"), HasSubstr("already exists"));
  EXPECT_THAT(CheckIn("anna", "/docs/", "b.txt", "x", "checkIn"), HasSubstr("is not in the vault"));
  EXPECT_THAT(CheckIn("anna", "/docs/", "c.txt", "x", "addFile", "&guid={G-1}"),
              HasSubstr("identity {G-1} is already"));
  EXPECT_EQ(Page("anna", "getLevel.asp?path=/docs"),
            "a.txt?2?4?2027-01-15T08:00:00Z??{G-1}?file|");
}

TEST_F(VaultServerTest, RelatedFilesHangBelowTheirBaseFile) {
  ASSERT_EQ(CheckIn("anna", "/p/", "gear.prt", "part", "addFile"), "1");
  EXPECT_EQ(CheckIn("anna", "/p/", "gear.prt.!!^preview-lg^!!.jpg", "jpeg", "preview"), "1");
  EXPECT_EQ(Call("anna", "anna-pw", "GET", "/p/gear.prt.!!%5Epreview-lg%5E!!.jpg").body, "jpeg");
  EXPECT_THAT(CheckIn("anna", "/p/", "none.prt.!!^bom^!!.xls", "x", "preview"),
              HasSubstr("names no related file"));
  // They are not listed, and they follow their base file.
  EXPECT_EQ(Page("anna", "getLevel.asp?path=/p/").find("preview"), std::string::npos);
  EXPECT_EQ(Page("anna", "Rename.asp?path=/p/&filename=gear.prt&destPath=/p/&destFilename=cog.prt"),
            "S_OK");
  EXPECT_EQ(Call("anna", "anna-pw", "GET", "/p/cog.prt.!!%5Epreview-lg%5E!!.jpg").body, "jpeg");
}

TEST_F(VaultServerTest, AnotherUsersCheckOutIsTheirs) {
  ASSERT_EQ(CheckIn("anna", "/d/", "a.prt", "one", "addFile", "&guid={A}"), "1");
  std::string file = "path=/d/&filename=a.prt";
  EXPECT_EQ(Page("anna", "checkout.asp?" + file + "&action=checkout&location=/w/a.prt&machineName=M"),
            "S_OK");
  EXPECT_EQ(Page("bob", "checkin.asp?" + file + "&action=editor"), "anna");
  EXPECT_EQ(Page("bob", "checkin.asp?" + file + "&action=AmiTheEditor"), "S_FALSE");
  EXPECT_EQ(Page("anna", "checkin.asp?" + file + "&action=AmiTheEditor"), "S_OK");
  EXPECT_EQ(Page("bob", "checkin.asp?" + file + "&action=location"), "/w/a.prt");
  EXPECT_EQ(Page("bob", "getProps.asp?" + file), "Rev=1!?!GUID={A}!?!CheckOutLocation=/w/a.prt");

  const std::string refused = "ERROR: /d/a.prt is checked out by anna";
  EXPECT_EQ(Page("bob", "checkout.asp?" + file + "&action=checkout&location=x&machineName=M"),
            refused);
  EXPECT_EQ(Page("bob", "checkout.asp?" + file + "&action=undo"), refused);
  EXPECT_EQ(Page("bob", "checkin.asp?" + file + "&action=makeDir"), refused);
  EXPECT_EQ(Page("bob", "SetProp.asp?" + file + "&propName=x&propValue=y&rev="), refused);
  EXPECT_EQ(Page("bob", "delete.asp?" + file + "&action=delete"), refused);
  EXPECT_EQ(Page("bob", "delete.asp?path=/&filename=d&action=delete"), refused);
  EXPECT_EQ(Page("bob", "Move.asp?" + file + "&destPath=/&destFilename=b.prt"), refused);
  // Bob's own incoming folder cannot be registered over anna's check-out either.
  EXPECT_EQ(CheckIn("bob", "/d/", "a.prt", "two", "checkIn"), refused);
  EXPECT_EQ(Call("bob", "bob-pw", "GET", "/d/a.prt").body, "one");

  // Anna's check-in ends her check-out; then bob may check it out.
  EXPECT_EQ(CheckIn("anna", "/d/", "a.prt", "two", "checkIn"), "2");
  EXPECT_EQ(Page("bob", "checkin.asp?" + file + "&action=editor"), "");
  EXPECT_EQ(Page("bob", "checkout.asp?" + file + "&action=checkout&location=x&machineName=M"),
            "S_OK");
  EXPECT_EQ(Page("bob", "checkout.asp?" + file + "&action=undo"), "S_OK");
  EXPECT_EQ(Page("bob", "checkout.asp?" + file + "&action=undo"), "S_OK");
}

TEST_F(VaultServerTest, IncomingFoldersBelongToTheUserWhoMadeThem) {
  std::string token = Page("anna", "checkin.asp?path=/&filename=a&action=makeDir");
  ASSERT_THAT(token, MatchesRegex("/[0-9a-f]{32}/"));
  EXPECT_EQ(Call("bob", "bob-pw", "POST", "/ASUserInfo" + token + "a", "x").status, 403);
  EXPECT_EQ(Call("anna", "anna-pw", "POST", "/ASUserInfo" + token + "..", "x").status, 403);
  EXPECT_EQ(Call("anna", "anna-pw", "POST", "/ASUserInfo/0123/a", "x").status, 403);
  ASSERT_EQ(Call("anna", "anna-pw", "POST", "/ASUserInfo" + token + "a", "x").status, 200);
  EXPECT_THAT(Page("bob", "checkin.asp?path=/&filename=a&incoming=" + token + "&action=addFile"),
              HasSubstr("is unknown"));
  // Cleaning up names the token with its last character blanked.
  std::string blanked = token.substr(0, token.size() - 1) + "%20";
  EXPECT_EQ(Page("anna", "checkin.asp?path=/&filename=" + blanked + "&action=cleanDir"), "S_OK");
  EXPECT_THAT(Page("anna", "checkin.asp?path=/&filename=a&incoming=" + token + "&action=addFile"),
              HasSubstr("is unknown"));
  EXPECT_EQ(StoredContents(), 0u);
}

TEST_F(VaultServerTest, NamespaceOperationsAskFirstAndKeepTheTreeWhole) {
  ASSERT_EQ(CheckIn("anna", "/A/", "a.prt", "one", "addFile"), "1");
  ASSERT_EQ(CheckIn("anna", "/A/", "a.prt", "two", "checkIn"), "2");
  EXPECT_EQ(Page("anna", "newItem.asp?path=/A&filename=B&newItemType=folder"), "B");
  EXPECT_EQ(Page("anna", "newItem.asp?path=/A&filename=b&newItemType=folder"), "B");
  EXPECT_THAT(Page("anna", "newItem.asp?path=/A&filename=A.PRT&newItemType=folder"),
              StartsWith("ERROR: "));

  EXPECT_EQ(Page("anna", "rollback.asp?path=/A/&filename=a.prt&action=check"),
            "Roll /A/a.prt back from revision 2 to revision 1? Revision 2 will be removed.");
  EXPECT_EQ(Page("anna", "rollback.asp?path=/A/&filename=a.prt&action=rollback"), "S_OK");
  EXPECT_EQ(Call("anna", "anna-pw", "GET", "/A/a.prt").body, "one");
  EXPECT_THAT(Page("anna", "rollback.asp?path=/A/&filename=a.prt&action=check"),
              HasSubstr("no earlier revision"));
  EXPECT_EQ(StoredContents(), 1u);  // "two" is gone with its revision

  // A rename that changes only the case, a move, and a move into itself.
  EXPECT_EQ(Page("anna", "Rename.asp?path=/A/&filename=a.prt&destPath=/A&destFilename=A.prt"),
            "S_OK");
  EXPECT_EQ(Page("anna", "Move.asp?path=/A/&filename=A.prt&destPath=/A/B&destFilename=c.prt"),
            "S_OK");
  EXPECT_EQ(Call("anna", "anna-pw", "GET", "/A/B/c.prt").body, "one");
  EXPECT_THAT(Page("anna", "Move.asp?path=/&filename=A&destPath=/A/B&destFilename=A"),
              HasSubstr("cannot move into itself"));
  EXPECT_THAT(Page("anna", "Move.asp?path=/A/B/&filename=c.prt&destPath=/none&destFilename=c"),
              HasSubstr("is not a folder"));

  EXPECT_EQ(Page("anna", "delete.asp?path=/&filename=A&action=check"),
            "Delete the folder /A and the 1 files in it from the vault?");
  EXPECT_EQ(Page("anna", "delete.asp?path=/&filename=A&action=delete"), "S_OK");
  EXPECT_EQ(Page("anna", "getLevel.asp?path=/"), "");
  EXPECT_EQ(StoredContents(), 0u);
}

TEST_F(VaultServerTest, PropertiesKeepTheirOwnNamesAndFormat) {
  ASSERT_EQ(CheckIn("anna", "/d/", "a.prt", "one", "addFile", "&guid={X}"), "1");
  std::string file = "SetProp.asp?path=/d/&filename=a.prt&rev=1&dataFile=true";
  EXPECT_EQ(Page("anna", file + "&propName=Material&propValue=steel%3Dhard"), "S_OK");
  EXPECT_EQ(Page("anna", file + "&propName=Finish&propValue="), "S_OK");
  for (const char* bad : {"&propName=rev&propValue=9", "&propName=a%3Db&propValue=1",
                          "&propName=&propValue=1", "&propName=x&propValue=a!%3F!b"}) {
    EXPECT_THAT(Page("anna", file + bad), StartsWith("ERROR: ")) << bad;
  }
  EXPECT_EQ(Page("bob", "getProps.asp?path=/d/&filename=a.prt"),
            "Rev=1!?!GUID={X}!?!Finish=!?!Material=steel=hard");
  EXPECT_THAT(Page("bob", "getProps.asp?path=/d/&filename=b.prt"), StartsWith("ERROR: "));
}

TEST_F(VaultServerTest, LinkSetsArePostedAndAnsweredAsXml) {
  ASSERT_EQ(CheckIn("anna", "/P/", "asm.asm", "a", "addFile", "&guid={A}"), "1");
  ASSERT_EQ(CheckIn("anna", "/P/", "part.prt", "p", "addFile", "&guid={P}"), "1");
  std::string set =
      "<listgroup>"
      "<parent name=\"asm.asm\" vpath=\"/vault/P/\" rev=\"1\" guid=\"{A}\">"
      "<child name=\"part.prt\" vpath=\"/vault/P/\" rev=\"\" guid=\"\" key=\"k\" type=\"1\" "
      "category=\"0\"/>"
      "<child name=\"part.prt\" vpath=\"/vault/P/\" rev=\"\" guid=\"\" key=\"other\" type=\"1\" "
      "category=\"0\"/>"
      "</parent>"
      "<parent name=\"part.prt\" vpath=\"/P/\" rev=\"\" guid=\"\">"
      "<child name=\"bolt.prt\" vpath=\"/P/\" rev=\"3\" guid=\"{B}\" key=\"\" type=\"0\" "
      "category=\"2\"/>"
      "</parent></listgroup>";
  EXPECT_EQ(Call("anna", "anna-pw", "POST", "/ui/addlinks.asp", set).body, "S_OK");
  EXPECT_EQ(Call("anna", "anna-pw", "POST", "/ui/addlinks.asp", set).body, "S_OK");

  // The linked-file question: the full server path, answered with the vault's
  // own identity and revision where the link left them empty.
  std::string part =
      "<file><name>part.prt</name><vpath>/vault/P/</vpath><guid>{P}</guid><rev>1</rev>"
      "<key>k</key><type>1</type><category>0</category>";
  EXPECT_EQ(Call("bob", "bob-pw", "GET", "/SILTMARSH/Utilities/GetLinks.asp?file=/vault/P/asm.asm")
                .body,
            "<links file=\"/vault/P/asm.asm\"><children>" + part + "</file></children></links>\n");
  std::string bolt =
      "<file><name>bolt.prt</name><vpath>/vault/P/</vpath><guid>{B}</guid><rev>3</rev><key></key>"
      "<type>0</type><category>2</category><children/></file>";
  EXPECT_EQ(Call("bob", "bob-pw", "POST",
                 "/utilities/getlinks.asp?file=/P/asm.asm&linkcategory=-1&recursive=True")
                .body,
            "<links file=\"/vault/P/asm.asm\"><children>" + part + "<children>" + bolt +
                "</children></file></children></links>\n");
  EXPECT_THAT(Call("bob", "bob-pw", "POST", "/utilities/getlinks.asp?file=/P/asm.asm&linkcategory=2")
                  .body,
              HasSubstr("<children/>"));

  // Replacing a category drops the parent's earlier links of it.
  EXPECT_EQ(Call("anna", "anna-pw", "POST", "/ui/addlinks.asp",
                 "<listgroup><parent name=\"asm.asm\" vpath=\"/P/\" rev=\"1\" guid=\"{A}\" "
                 "replace=\"0\"/></listgroup>")
                .body,
            "S_OK");
  EXPECT_THAT(Call("bob", "bob-pw", "GET", "/SILTMARSH/Utilities/GetLinks.asp?file=/vault/P/asm.asm")
                  .body,
              HasSubstr("<children/>"));
  for (const char* bad : {"<notlinks/>", "<listgroup>", "<listgroup><parent name=\"a\" "
                          "vpath=\"/../\"/></listgroup>"}) {
    EXPECT_THAT(Call("anna", "anna-pw", "POST", "/ui/addlinks.asp", bad).body, StartsWith("ERROR"))
        << bad;
  }
}

TEST_F(VaultServerTest, RelatedFilesAreNamedByKindAndListed) {
  ASSERT_EQ(CheckIn("anna", "/p/", "gear.prt", "part", "addFile", "&guid={G}"), "1");
  struct Case {
    const char* query;
    const char* name;
  } cases[] = {
      {"enum=1&ext=&ID=-1", "/p/gear.prt.!!^preview-sm^!!.jpg"},
      {"enum=2&ext=pdf&ID=-1", "/p/gear.prt.!!^derived^!!.pdf"},
      {"enum=2&ext=pdf&ID=7", "/p/gear.prt.!!#7^derived^!!.pdf"},
      {"enum=3&ext=.dxf&ID=", "/p/gear.prt.!!^associated^!!.dxf"},
      {"enum=256&ext=xls&ID=", "/p/gear.prt.!!^bom^!!.xls"},
      {"enum=5&ext=&ID=", "/p/gear.prt.!!^preview-lg^!!.jpg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Page("anna", std::string("RelatedInfo.asp?basefile=/p/gear.prt&version=&") + c.query +
                               "&key=&action=name"),
              c.name)
        << c.query;
  }
  EXPECT_THAT(Page("anna", "RelatedInfo.asp?basefile=/p/gear.prt&enum=9&action=name"),
              StartsWith("ERROR"));

  ASSERT_EQ(CheckIn("anna", "/p/", "gear.prt.!!^derived^!!.pdf", "pdf", "preview"), "1");
  std::string list = "list.asp?fullpath=/p/gear.prt&rev=&ext=&ID=&key=&action=list&enum=";
  EXPECT_EQ(Page("bob", list + "2"),
            "gear.prt.!!^derived^!!.pdf?/p/gear.prt.!!^derived^!!.pdf?1|");
  EXPECT_EQ(Page("bob", list + "3"), "");
  EXPECT_EQ(Page("bob", list + "1"), "Rev?1|GUID?{G}|");
  EXPECT_THAT(Page("bob", "list.asp?fullpath=/p/none.prt&enum=1&action=list"), StartsWith("ERROR"));
}

TEST_F(VaultServerTest, TheHookTakesPostedGroups) {
  EXPECT_EQ(Call("anna", "anna-pw", "GET", "/ui/security.asp").body, "S_OK");
  EXPECT_EQ(Call("anna", "anna-pw", "POST", "/custom/posthook.asp",
                 "<DocGroup><default ID=\"0\"><ci type=\"file\"><name>a.prt</name>"
                 "<vpath>/vault/P/</vpath><guid/></ci></default></DocGroup>")
                .body,
            "S_OK");
  EXPECT_THAT(Call("anna", "anna-pw", "POST", "/custom/posthook.asp", "not xml").body,
              StartsWith("ERROR"));
}

class SmallVaultTest : public VaultServerTest {
 protected:
  static VaultSettings Small() {
    VaultSettings s;
    s.maxUploadBytes = 1024;
    s.maxXmlBytes = 512;
    return s;
  }
  SmallVaultTest() : VaultServerTest(Small()) {}
};

TEST_F(SmallVaultTest, BodiesAboveTheLimitsAreRefused) {
  EXPECT_EQ(Page("anna", "checkin.asp?path=/&action=checkSpace&filesize=1024"), "S_OK");
  EXPECT_EQ(Page("anna", "checkin.asp?path=/&action=checkSpace&filesize=1025"), "S_FALSE");
  EXPECT_THAT(Page("anna", "checkin.asp?path=/&action=checkSpace&filesize=-1"), StartsWith("ERROR"));
  std::string token = Page("anna", "checkin.asp?path=/&filename=big&action=makeDir");
  EXPECT_EQ(Call("anna", "anna-pw", "POST", "/ASUserInfo" + token + "big", std::string(2048, 'x'))
                .status,
            413);
  EXPECT_EQ(Call("anna", "anna-pw", "POST", "/SILTMARSH/ui/checkin.asp", std::string(600, 'x'))
                .status,
            413);
  EXPECT_EQ(StoredContents(), 0u);
  // Nothing but the running server's own folder for temporaries and its lock.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data_.path() + "/tmp")) {
    EXPECT_TRUE(entry.is_directory() || entry.path().extension() == ".lock") << entry.path();
  }
}

// An upload's name on disk becomes durable only with its registration; one
// that a crash took by then is refused rather than registered.
TEST_F(VaultServerTest, ARegistrationWhoseUploadWasLostIsRefused) {
  std::string base = "checkin.asp?path=/&filename=a.prt";
  std::string token = Page("anna", base + "&action=makeDir");
  ASSERT_EQ(Call("anna", "anna-pw", "POST", "/ASUserInfo" + token + "a.prt", "bytes").status, 200);
  for (const std::string& address : contents_->Addresses()) contents_->Remove(address);
  EXPECT_THAT(Page("anna", base + "&incoming=" + token + "&action=addFile"), StartsWith("ERROR"));
  EXPECT_EQ(Page("anna", base + "&action=exist"), "S_FALSE");
  EXPECT_EQ(CheckIn("anna", "/", "a.prt", "bytes", "addFile"), "1");
}

TEST_F(VaultServerTest, GuessingIsRefusedWithRetryAfterWhileTheRightUserStaysIn) {
  // anna's own session, verified before the guessing starts.
  EXPECT_EQ(Call("anna", "anna-pw", "GET", "/RorUvaradud/GetConfig.asp").status, 200);
  std::vector<int> statuses;
  for (int i = 0; i < 12; ++i) statuses.push_back(Call("anna", "guess" + std::to_string(i), "GET", "/").status);
  // Ten free failures; the eleventh makes the name wait a second.
  EXPECT_THAT(statuses, ::testing::ElementsAre(401, 401, 401, 401, 401, 401, 401, 401, 401, 401,
                                               401, 429));
  Reply limited = Call("anna", "anna-pw-not", "GET", "/");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.retryAfter, "1");
  EXPECT_EQ(Call("anna", "anna-pw", "GET", "/RorUvaradud/GetConfig.asp").status, 200);
}

// Clients that declare what they never send, or send too little too slowly,
// are answered from their headers or left behind; nobody else waits for them.
constexpr const char* kAnna = "Authorization: Basic YW5uYTphbm5hLXB3\r\n";  // anna:anna-pw

TEST_F(VaultServerTest, DeclaredLengthsAreJudgedBeforeAnyBodyIsRead) {
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {"PUT /ASUserInfo/0123/a.prt HTTP/1.1\r\nHost: h\r\nContent-Length: 1000000000000\r\n", 401},
      {"PUT /ASUserInfo/0123/a.prt HTTP/1.1\r\nHost: h\r\n" + std::string(kAnna) +
           "Content-Length: 21474836480\r\n", 413},
      {"POST /ui/addlinks.asp HTTP/1.1\r\nHost: h\r\n" + std::string(kAnna) +
           "Content-Length: 104857600\r\n", 413},
      {"POST /ui/addlinks.asp HTTP/1.1\r\nHost: h\r\n" + std::string(kAnna) +
           "Content-Length: 1x\r\n", 400},
      {"POST /ui/addlinks.asp HTTP/1.1\r\nHost: h\r\n" + std::string(kAnna) +
           "Content-Length: -5\r\n", 400},
      {"POST /ui/addlinks.asp HTTP/1.1\r\nHost: h\r\n" + std::string(kAnna) +
           "Content-Length: 18446744073709551616\r\n", 400},
      {"POST /ui/addlinks.asp HTTP/1.1\r\nHost: h\r\n" + std::string(kAnna) +
           "Content-Length: 1\r\nContent-Length: 2\r\n", 400},
  };
  for (const Case& c : cases) {
    RawHttpClient client(port_);
    client.Send(c.request + "\r\n");
    EXPECT_EQ(client.ReadAnswer(), c.status) << c.request;
    EXPECT_TRUE(client.Closed()) << c.request;
  }
  EXPECT_EQ(StoredContents(), 0u);
}

TEST_F(VaultServerTest, HeadersThatTrickleAreCutOffWhileUsersAreServed) {
  RawHttpClient trickle(port_), silent(port_);
  // Connections are taken in order: once a later one is answered, these two
  // are counted from their opening at time 0.
  EXPECT_THAT(Page("anna", "checkin.asp?path=/&action=checkSpace&filesize=1"), "S_OK");
  trickle.Send("GET / HTTP/1.1\r\n");
  wire_.SleepForMicros(9'000'000);
  server_->CheckDeadlines();
  trickle.Send("Host: x\r\n");
  EXPECT_THAT(Page("bob", "checkin.asp?path=/&action=checkSpace&filesize=1"), "S_OK");
  wire_.SleepForMicros(1'000'000);
  server_->CheckDeadlines();
  EXPECT_TRUE(trickle.Closed());
  EXPECT_TRUE(silent.Closed());
}

TEST_F(VaultServerTest, AThousandIdleOrHalfOpenConnectionsDoNotHoldUpAUser) {
  std::vector<std::unique_ptr<RawHttpClient>> idle;
  for (int i = 0; i < 1000; ++i) {
    idle.push_back(std::make_unique<RawHttpClient>(port_, "127.0.0.2"));
    if (i % 2 == 0) idle.back()->Send("GET / HTTP/1.1\r\nHost: x\r\n");
  }
  for (int i = 0; i < 20; ++i) {
    RawHttpClient user(port_);
    user.Send("GET /RorUvaradud/GetConfig.asp HTTP/1.1\r\nHost: h\r\n" + std::string(kAnna) + "\r\n");
    std::string body;
    ASSERT_EQ(user.ReadAnswer(&body), 200) << i;
    EXPECT_THAT(body, StartsWith("Dovetail"));
  }
}

}  // namespace
}  // namespace dovetail::vault
