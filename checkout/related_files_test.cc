// Related-file names and information against the scripted vault, and against
// the fake client for failures that leave no client errors.
#include "checkout/related_files.h"

#include <gmock/gmock.h>

#include <tuple>

#include "platform/automation/variant_description.h"
#include "platform/files.h"
#include "testing/connected_vault_session.h"
#include "workspace/working_folders.h"

namespace dovetail {
namespace {

// DescribeVariant of a text variant holding `text` (without quotes or escapes inside).
std::string Quoted(const std::string& text) { return "VT_BSTR \"" + text + "\""; }

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Fake = FakeTransferClient;

using Records = std::vector<std::tuple<std::string, std::string, std::string>>;

// Reads records until a call returns something other than S_OK, and checks on the way out that
// this last call emptied all three values.
Records DrainRecords(SourceControl* object) {
  Records records;
  for (;;) {
    // Filled with "stale" anew each round, so a value the call forgot to replace would show up in
    // the records or in the final check.
    UniqueVariant key(MakeBstrVariant("stale")), value(MakeBstrVariant("stale")),
        description(MakeBstrVariant("stale"));
    if (object->GetNextRelatedFileInfo(key.get(), value.get(), description.get()) != S_OK) {
      EXPECT_EQ(DescribeVariant(*key) + DescribeVariant(*value) + DescribeVariant(*description),
                "VT_EMPTYVT_EMPTYVT_EMPTY");
      return records;
    }
    records.emplace_back(Utf8FromBstr(key->bstrVal), Utf8FromBstr(value->bstrVal),
                         Utf8FromBstr(description->bstrVal));
  }
}

// Sends the extension "pdf" each time; the identity stays a VARIANT so that a test can pass one
// that is not text.
HRESULT AskInfo(SourceControl* object, const std::string& path, const VARIANT& id,
                std::int32_t kind = PROPERTIES, const std::string& version = "",
                const std::string& description = "") {
  UniqueVariant file(MakeBstrVariant(path)), rev(MakeBstrVariant(version)),
      ext(MakeBstrVariant("pdf")), key(MakeBstrVariant(description));
  return object->GetRelatedFileInfo(*file, *rev, *ext, id, static_cast<ERelatedFileInfo>(kind),
                                    *key);
}

class RelatedInfoVault : public ConnectedVaultSession {
 protected:
  // Scripts the list page's answer and then queries, so each call replaces the records of the one
  // before.
  HRESULT Ask(const std::string& answer) {
    vault.On("/SILTMARSH/ui/list.asp").Answer(answer);
    UniqueVariant id(MakeBstrVariant("9"));
    return AskInfo(object, "/srv/P/gear.prt", *id);
  }
};

TEST_F(RelatedInfoVault, RequestEscapesEveryValueAndTakesOnlyTextIdentities) {
  vault.On("/SILTMARSH/ui/list.asp").Answer("");
  // A number is not taken as an identity here, so "&ID=" stays empty in the expected request.
  UniqueVariant number(MakeI4Variant(7));
  EXPECT_EQ(AskInfo(object, "\\srv\\P\\gear.prt", *number, LIST_DERIVEDFILES, "B&1",
                    "Front & Back #2"),
            S_FALSE);
  // "&", "#" and the spaces inside values are escaped, while the slashes of the vault path stay
  // plain. The server name "srv" is not part of the parameter.
  EXPECT_THAT(Targets(), ElementsAre("/SILTMARSH/ui/list.asp?fullpath=/P/gear.prt&rev=B%261"
                                     "&ext=pdf&ID=&key=Front%20%26%20Back%20%232&enum=2"
                                     "&action=list"));
}

TEST_F(RelatedInfoVault, AnswerBecomesTheRecords) {
  struct Case {
    const char* answer;
    HRESULT hr;
    Records records;
  } cases[] = {
      {"size?12?bytes|kind?part|", S_OK, {{"kind", "part", ""}, {"size", "12", "bytes"}}},
      {"size?12", S_OK, {}},
      {"", S_FALSE, {}},
      {"whole record|", S_OK, {{"", "", "whole record"}}},
      {"a?1|a?2?x|tail", S_OK, {{"a", "2", "x"}}},
  };
  // The records come back in key order, "kind" before "size", not in the order sent. "size?12" has
  // no closing "|", so it succeeds without a record, whereas an empty answer gives S_FALSE. Of two
  // records with the key "a", the later one stays.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(Ask(c.answer), c.hr);
    EXPECT_EQ(DrainRecords(object), c.records);
    EXPECT_THAT(Errors(), IsEmpty());
  }
}

TEST_F(RelatedInfoVault, ErrorTextAndFailedRequestLeaveNoRecords) {
  // A successful query comes first, so that there is a record which the failing one has to remove.
  ASSERT_EQ(Ask("a?1|"), S_OK);
  EXPECT_EQ(Ask("ERROR: no such file"), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(std::make_pair("5114", "ERROR: no such file")));
  EXPECT_THAT(DrainRecords(object), IsEmpty());

  // The same again for a request that fails outright instead of answering with an error text.
  ASSERT_EQ(Ask("a?1|"), S_OK);
  UniqueVariant id(MakeBstrVariant(""));
  EXPECT_EQ(AskInfo(object, "/down/P/gear.prt", *id), E_FAIL);
  EXPECT_THAT(Errors(), ::testing::Not(IsEmpty()));  // the client's own account of the refused connection
  EXPECT_THAT(DrainRecords(object), IsEmpty());
}

TEST_F(RelatedInfoVault, NextWithoutQueryAndNullPointers) {
  // Before any query the position must already read as the end.
  EXPECT_THAT(DrainRecords(object), IsEmpty());
  UniqueVariant key, value;
  // One null pointer among the three is enough for the refusal.
  EXPECT_EQ(object->GetNextRelatedFileInfo(key.get(), value.get(), nullptr), E_POINTER);
}

class RelatedFileVault : public ConnectedVaultSession {
 protected:
  void SetUp() override {
    ConnectedVaultSession::SetUp();
    // Maps the vault folder to the test directory, so a path derived for "/srv/P/" lies directly
    // in `folder`.
    ASSERT_EQ(SetWorkingFolder(session().host.registry, "/srv/P/", folder), S_OK);
  }
  // GetRelatedFile of the small preview of /srv/P/gear.prt with identity 7.
  std::pair<HRESULT, std::string> Fetch(const std::string& local, const char* base = "/srv/P/gear.prt") {
    // The version, extension and description are empty; the empty extension is what becomes "jpg"
    // in the expected name request.
    UniqueVariant file(MakeBstrVariant(base)), version(MakeBstrVariant("")),
        ext(MakeBstrVariant("")), id(MakeI4Variant(7)), description(MakeBstrVariant("")),
        localFile(MakeBstrVariant(local));
    HRESULT hr = object->GetRelatedFile(*file, *version, *ext, *id, PREVIEW_SMALL, *description,
                                        localFile.get());
    // Returns the result together with the described variant, so that an emptied value can be told
    // from one left unchanged.
    return {hr, DescribeVariant(*localFile)};
  }
};

// The integer identity 7 is sent as "ID=7" here, unlike in the list query, which takes only text.
// The full text is compared, so the order of the parameters matters too.
constexpr const char* kNameRequest =
    "/SILTMARSH/ui/RelatedInfo.asp?basefile=/P/gear.prt&version=&ext=jpg&ID=7&key=&enum=1"
    "&action=name";
// The name from the first answer is split into folder and file name for the existence question.
constexpr const char* kExistRequest =
    "/SILTMARSH/ui/checkin.asp?path=/P/&filename=gear.prt.!!^preview-sm^!!.jpg&action=exist";

TEST_F(RelatedFileVault, DownloadsTheFileTheServerNames) {
  vault.On("/SILTMARSH/ui/RelatedInfo.asp").Answer("/P/gear.prt.!!^preview-sm^!!.jpg");
  vault.On("/SILTMARSH/ui/checkin.asp").Answer("S_TRUE");
  vault.On("/P/gear.prt.!!^preview-sm^!!.jpg").Answer("picture");
  // The empty local path comes back as the derived one in the working folder.
  EXPECT_EQ(Fetch(""), std::make_pair(S_OK, Quoted(folder + "/gear.prt.!!^preview-sm^!!.jpg")));
  // Three requests in this order: the name, the existence question, and the file itself by its
  // vault path.
  EXPECT_THAT(Targets(), ElementsAre(kNameRequest, kExistRequest,
                                     "/P/gear.prt.!!^preview-sm^!!.jpg"));
  std::string data;
  // Reading the file back shows that the content reached the disk, not merely that the call
  // succeeded.
  EXPECT_TRUE(ReadWholeFile(folder + "/gear.prt.!!^preview-sm^!!.jpg", &data));
  EXPECT_EQ(data, "picture");
}

TEST_F(RelatedFileVault, Outcomes) {
  struct Case {
    const char* name;        // answer of the name request; nullptr: it fails
    int existStatus;         // of the existence question
    const char* exist;
    int downloadStatus;
    HRESULT hr;
    std::string local;       // bstrLocalFile afterwards
    std::size_t requests;
  } cases[] = {
      {"/P/g.jpg", 200, "s_false", 200, S_FALSE, Quoted("/given/g.jpg"), 2},
      {"/../../x", 200, "S_TRUE", 200, E_FAIL, "VT_EMPTY", 1},
      {"/P/g.jpg", 500, "", 200, E_FAIL, Quoted("/given/g.jpg"), 2},
      {"/P/g.jpg", 200, "S_TRUE", 404, E_FAIL, "VT_EMPTY", 3},
  };
  // The request count shows where each case stopped: 1 when the name leaves the vault, 2 when the
  // existence question says no or fails, 3 when the download itself fails. The first case also
  // shows that "s_false" is matched without regard to case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vault.On("/SILTMARSH/ui/RelatedInfo.asp").Answer(c.name);
    vault.On("/SILTMARSH/ui/checkin.asp").Answer(c.exist).WithStatus(c.existStatus);
    vault.On("/P/g.jpg").Answer("picture").WithStatus(c.downloadStatus);
    // Targets() keeps growing over the cases, so only the difference belongs to this one.
    std::size_t before = Targets().size();
    EXPECT_EQ(Fetch("/given/g.jpg"), std::make_pair(c.hr, c.local));
    EXPECT_EQ(Targets().size() - before, c.requests);
    Errors();
  }
  EXPECT_EQ(Fetch("/given/g.jpg", "/down/P/gear.prt").first, E_FAIL);  // name request fails twice
}

class RelatedFake : public SessionFixture {
 protected:
  void SetUp() override {
    UseFakeClient();
    // The request URLs need a scheme, and no connection is made here that could supply one.
    session().scheme = "http";
  }
  std::string Log() {
    std::string log;
    // The result of the read is ignored, so a log that does not exist yet reads as empty.
    ReadWholeFile(folder + "/SiltMarshBrowserErrors.txt", &log);
    return log;
  }
};

TEST_F(RelatedFake, FailedListWithoutClientErrorsRecordsText115) {
  // A failure that brings no client errors, which leaves the error list at its old size and so
  // calls for the general text.
  client.replies = {Fake::Failure()};
  UniqueVariant id(MakeBstrVariant(""));
  EXPECT_EQ(AskInfo(object, "/srv/P/gear.prt", *id), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(std::make_pair(
                            "5116", "ERROR: Unable to get file attributes from server.")));
}

TEST_F(RelatedFake, RelationCodes) {
  struct Case {
    std::int32_t relation;
    std::int32_t code;
  } cases[] = {
      {PREVIEW_SMALL, 1}, {DERIVED, 2}, {ASSOCIATED, 3},
      {PREVIEW_SMALL | DELETE_PREVIEW_ONUPLOAD | OVERWRITE, 1},
      {DERIVED | MULTI_DERIVED, 2},
      // Other kinds have codes of their own, none equal to those above;
      // several kind bits give the first kind, as an upload stores it.
      {PREVIEW_LARGE, 5}, {PREVIEW_AGIF, 4}, {BOM, 256}, {MARKUP, 1024},
      {PREVIEW_SMALL | PREVIEW_LARGE, 1},
      {DERIVED | BOM, 2},
      {OVERWRITE, 64},
  };
  // Bits that are no kind, such as DELETE_PREVIEW_ONUPLOAD, must not change the code.
  // PREVIEW_LARGE must give 5, because its flag value 2 is already the code of DERIVED.
  for (const Case& c : cases) EXPECT_EQ(RelationCode(c.relation), c.code) << c.relation;
}

TEST_F(RelatedFake, NameRequestIsRetriedOnceAndLogged) {
  client.replies = {Fake::Failure({{12029, "first attempt"}}),
                    Fake::Answer("/P/gear.prt.!!^preview-sm^!!.jpg")};
  std::string related;
  // The fields are the base path, version, extension, identity and description, in that order.
  RelatedFileQuery query{"/srv1/P/gear.prt", "3", "", "-1", "a&b"};
  ASSERT_EQ(ResolveRelatedFile(session(), query, PREVIEW_SMALL | DELETE_PREVIEW_ONUPLOAD, &related),
            S_OK);
  // The answer holds no server name; "/srv1" is taken from the base path and put in front.
  EXPECT_EQ(related, "/srv1/P/gear.prt.!!^preview-sm^!!.jpg");
  const char* url =
      "http://srv1/SILTMARSH/ui/RelatedInfo.asp?basefile=/P/gear.prt&version=3&ext=jpg&ID=-1"
      "&key=a%26b&enum=1&action=name";
  // The second attempt must send exactly the same URL as the first.
  EXPECT_THAT(client.requests, ElementsAre(url, url));
  EXPECT_THAT(Log(), HasSubstr(std::string("Failed to connect to ") + url + ".  Trying again."));
  EXPECT_THAT(Errors(), IsEmpty());  // the retry answered: the first attempt's errors are gone

  // When both attempts fail, only the errors of the second remain, so "first" must not appear
  // below.
  client.replies = {Fake::Failure({{1, "first"}}), Fake::Failure({{2, "second"}})};
  EXPECT_EQ(ResolveRelatedFile(session(), query, DERIVED, &related), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(std::make_pair("2", "second")));
}

TEST_F(RelatedFake, PlainVaultPaths) {
  for (const char* good : {"/srv/P/a.pdf", "/a"}) EXPECT_TRUE(IsPlainVaultPath(good)) << good;
  // "a/b" lacks the leading slash and "/srv/P/" ends in an empty segment; the others hold a dot
  // segment, a doubled slash, an error text or nothing at all.
  for (const char* bad : {"", "a/b", "/srv/../../x", "/srv/./a", "/srv//a", "/srv/P/",
                          "ERROR: no name", "/srv/P/.."}) {
    EXPECT_FALSE(IsPlainVaultPath(bad)) << bad;
  }
}

}  // namespace
}  // namespace dovetail
