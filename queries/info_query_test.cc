// GetInfo against the scripted vault through the real transfer client, and
// against the fake client for the outcomes only it can produce (an empty
// answer text, a failed call without errors).
#include "queries/info_query.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "core/interfaces.h"
#include "platform/automation/variant_description.h"
#include "testing/connected_vault_session.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// What the error list shows when a call fails and the client has left no error of its own.
constexpr const char* kConnectFailed = "ERROR: Failed to connect to server.";

// One question through ISourceControl2::GetInfo.
struct Asked {
  HRESULT hr;
  // The result as DescribeVariant writes it, type first and then content, such as "VT_BOOL 1"; a
  // result that was never set reads "VT_EMPTY".
  std::string value;
};

Asked AskInfo(SourceControl* object, int flag, const VARIANT& key, const std::string& scope = "") {
  // The result starts out filled, so a later "VT_EMPTY" proves that GetInfo cleared it and did not
  // merely leave it alone.
  UniqueVariant value(MakeBstrVariant("stale"));
  UniqueVariant searchScope(MakeBstrVariant(scope));
  // The five-argument form belongs to the second interface. The cast lets tests send numbers that
  // the enumeration does not contain.
  HRESULT hr = object->GetInfo(key, value.get(), static_cast<EInfoFlag>(flag), MissingArgument(),
                               *searchScope);
  return {hr, DescribeVariant(*value)};
}

// For text keys: the BSTR is owned here and freed after the call, so the rows of a table can hold
// plain strings.
Asked AskInfo(SourceControl* object, int flag, const std::string& key,
              const std::string& scope = "") {
  UniqueVariant keyText(MakeBstrVariant(key));
  return AskInfo(object, flag, *keyText, scope);
}

// Adds nothing to its base and only gives these tests a suite name of their own.
class GetInfoVault : public ConnectedVaultSession {};

// Each row scripts one answer, asks one question and checks the result, the value, the exact
// request and that no error was recorded. The rows with "S_FALSE", or with "S_OK" for GUID_EXIST,
// show that a yes needs the one exact text that the question expects.
TEST_F(GetInfoVault, PageQuestionsAskTheirPagesAndReadTheAnswers) {
  struct Case {
    int flag;
    const char* key;
    const char* scope;
    // The path for which the answer is scripted, without any query.
    const char* page;
    const char* answer;
    // The full request with its escapes. The editor questions keep the folder's last "/"
    // (path=/Projects/A/), while the file questions drop it (path=/Projects/A).
    const char* target;
    const char* value;
  } cases[] = {
      {CHECKEDOUT_TO_USER, "srv/Projects/A/part.prt", "", "/SILTMARSH/ui/checkin.asp", "S_OK",
       "/SILTMARSH/ui/checkin.asp?path=/Projects/A/&filename=part.prt&action=AmiTheEditor",
       "VT_BOOL 1"},
      {CHECKEDOUT_TO_USER, "srv/Projects/A/part.prt", "", "/SILTMARSH/ui/checkin.asp", "S_FALSE",
       "/SILTMARSH/ui/checkin.asp?path=/Projects/A/&filename=part.prt&action=AmiTheEditor",
       "VT_BOOL 0"},
      {CHECKEDOUT_TO, "srv\\Projects\\A\\part.prt", "", "/SILTMARSH/ui/checkin.asp", "jdoe",
       "/SILTMARSH/ui/checkin.asp?path=/Projects/A/&filename=part.prt&action=editor",
       "VT_BSTR \"jdoe\""},
      {GUID_EXIST, "{0A-1 #2}", "all&more", "/brenlowsearch/GUIDexist.asp", "S_TRUE",
       "/brenlowsearch/GUIDexist.asp?GUID={0A-1%20%232}&Scope=all%26more", "VT_BOOL 1"},
      {GUID_EXIST, "{0A}", "", "/brenlowsearch/GUIDexist.asp", "S_OK",
       "/brenlowsearch/GUIDexist.asp?GUID={0A}&Scope=", "VT_BOOL 0"},
      {NAME_FROM_GUID, "{0A}", "s", "/brenlowsearch/GetFileName.asp", "part.prt",
       "/brenlowsearch/GetFileName.asp?GUID={0A}&Scope=s", "VT_BSTR \"part.prt\""},
      {FILE_EXIST_BY_NAME, "srv/Projects/A/a b.prt", "", "/SILTMARSH/ui/checkin.asp", "S_OK",
       "/SILTMARSH/ui/checkin.asp?path=/Projects/A&filename=a%20b.prt&action=exist", "VT_BOOL 1"},
      {FOLDER_EXIST, "srv/Projects/A", "", "/SILTMARSH/ui/checkin.asp", "S_FALSE",
       "/SILTMARSH/ui/checkin.asp?path=/Projects&filename=A&action=exist", "VT_BOOL 0"},
      {CHECKOUT_LOCATION, "srv/P/part.prt", "", "/SILTMARSH/ui/checkin.asp", "C:\\work\\part.prt",
       "/SILTMARSH/ui/checkin.asp?path=/P&filename=part.prt&action=location",
       "VT_BSTR \"C:\\\\work\""},
      {CHECKOUT_LOCATION, "srv/P/part.prt", "", "/SILTMARSH/ui/checkin.asp", "nowhere",
       "/SILTMARSH/ui/checkin.asp?path=/P&filename=part.prt&action=location", "VT_BSTR \"\""},
      {LATEST_VERSION_NUMBER, "srv/P/part.prt", "", "/SILTMARSH/ui/checkin.asp", "7",
       "/SILTMARSH/ui/checkin.asp?path=/P&filename=part.prt&action=latestRevNum", "VT_BSTR \"7\""},
      // These questions do not read error texts: false, or the text itself.
      {FOLDER_EXIST, "srv/P", "", "/SILTMARSH/ui/checkin.asp", "ERROR: no",
       "/SILTMARSH/ui/checkin.asp?path=/&filename=P&action=exist", "VT_BOOL 0"},
      {LATEST_VERSION_NUMBER, "srv/P/x", "", "/SILTMARSH/ui/checkin.asp", "ERROR: no",
       "/SILTMARSH/ui/checkin.asp?path=/P&filename=x&action=latestRevNum", "VT_BSTR \"ERROR: no\""},
  };
  for (const Case& c : cases) {
    // Many rows use the same page, so the table relies on a new answer replacing the one scripted
    // before.
    vault.On(c.page).Answer(c.answer);
    std::size_t before = Targets().size();
    Asked asked = AskInfo(object, c.flag, c.key, c.scope);
    EXPECT_EQ(asked.hr, S_OK) << c.target;
    EXPECT_EQ(asked.value, c.value) << c.target;
    // Requests pile up over the rows, so the count is compared with the one taken before the call.
    // It has to be an ASSERT because back() on an empty list is undefined.
    ASSERT_EQ(Targets().size(), before + 1) << c.target;
    EXPECT_EQ(Targets().back(), c.target);
    EXPECT_THAT(Errors(), IsEmpty()) << c.target;
  }
}

// The four-argument form has no scope to pass, yet the URL still carries "&Scope=" with nothing
// behind it. The 5 given as delimiter must not turn up in the request.
TEST_F(GetInfoVault, FirstInterfaceAsksWithAnEmptyScopeAndIgnoresTheDelimiter) {
  vault.On("/brenlowsearch/GetFileName.asp").Answer("part.prt");
  UniqueVariant key(MakeBstrVariant("{0A}"));
  UniqueVariant value(MakeBstrVariant("stale"));
  EXPECT_EQ(object->GetInfo(*key, value.get(), NAME_FROM_GUID, MakeI4Variant(5)), S_OK);
  EXPECT_EQ(DescribeVariant(*value), "VT_BSTR \"part.prt\"");
  EXPECT_THAT(Targets(), ElementsAre("/brenlowsearch/GetFileName.asp?GUID={0A}&Scope="));
}

TEST_F(GetInfoVault, BusySessionRefusesOnBothInterfaces) {
  // An error is planted first, so the empty list at the end shows that a refused call still drops
  // what was recorded earlier.
  RecordIfError(session(), "ERROR: from before", 1);
  session().busy = true;
  UniqueVariant key(MakeBstrVariant("srv/P/part.prt"));
  UniqueVariant value(MakeBstrVariant("stale"));
  EXPECT_EQ(object->GetInfo(*key, value.get(), CHECKEDOUT_TO, MissingArgument()), E_FAIL);
  // The stale text is gone although the call was refused: the result is cleared even when no
  // question is asked.
  EXPECT_EQ(DescribeVariant(*value), "VT_EMPTY");
  EXPECT_EQ(AskInfo(object, LATEST_VERSION_NUMBER, "srv/P/part.prt").hr, E_FAIL);
  EXPECT_THAT(Targets(), IsEmpty());
  EXPECT_THAT(Errors(), IsEmpty());
}

// A refused connection: the client's own errors explain it.
TEST_F(GetInfoVault, TransportFailureReportsTheClientsErrors) {
  // The GUID questions take their address from serverRoot, the others from the server name "down"
  // in the key. Both routes must end at the refusing address for all eight flags to fail alike.
  session().serverRoot = refusing.Url() + "/";
  for (int flag : {CHECKEDOUT_TO_USER, CHECKEDOUT_TO, GUID_EXIST, FILE_EXIST_BY_NAME, FOLDER_EXIST,
                   NAME_FROM_GUID, CHECKOUT_LOCATION, LATEST_VERSION_NUMBER}) {
    Asked asked = AskInfo(object, flag, "down/P/part.prt");
    EXPECT_EQ(asked.hr, E_FAIL) << flag;
    EXPECT_EQ(asked.value, "VT_EMPTY") << flag;
    auto errors = Errors();
    // Exactly one entry means that the general connect text was not added on top of the client's
    // error. The ASSERT also guards the access to errors[0].
    ASSERT_EQ(errors.size(), 1u) << flag;
    EXPECT_EQ(errors[0].first, std::to_string(kTransferErrorCannotConnect)) << flag;
  }
  EXPECT_THAT(Targets(), IsEmpty());
}

// A page that writes nothing: each question reads it its own way.
TEST_F(GetInfoVault, AbsentAnswers) {
  // With the real client an empty page body arrives as no answer at all, not as empty text. That
  // is why the empty text has its own test with the fake client.
  vault.Otherwise().Answer("");
  struct Case {
    int flag;
    HRESULT hr;
    const char* value;
    // The expected list as pairs of number and text; an empty list means that the question failed
    // or succeeded silently.
    std::vector<std::pair<std::string, std::string>> errors;
  } cases[] = {
      {CHECKEDOUT_TO_USER, S_OK, "VT_BOOL 0", {}},
      {CHECKEDOUT_TO, E_FAIL, "VT_EMPTY", {}},
      {GUID_EXIST,
       E_FAIL,
       "VT_EMPTY",
       {{"2118", "ERROR: Did not get a valid response back from the server."}}},
      {NAME_FROM_GUID, S_OK, "VT_EMPTY", {}},
      {FILE_EXIST_BY_NAME, E_FAIL, "VT_EMPTY", {}},
      {FOLDER_EXIST, E_FAIL, "VT_EMPTY", {}},
      {CHECKOUT_LOCATION, E_FAIL, "VT_EMPTY", {}},
      {LATEST_VERSION_NUMBER, E_FAIL, "VT_EMPTY", {}},
  };
  for (const Case& c : cases) {
    Asked asked = AskInfo(object, c.flag, "srv/P/part.prt");
    EXPECT_EQ(asked.hr, c.hr) << c.flag;
    EXPECT_EQ(asked.value, c.value) << c.flag;
    // The whole list is compared, so the row after GUID_EXIST also shows that the 2118 entry does
    // not carry over into the next question.
    EXPECT_EQ(Errors(), c.errors) << c.flag;
  }
  // One request for each row: the failures come from reading the answer, not from refusing to ask,
  // and nothing is sent twice.
  EXPECT_EQ(Targets().size(), std::size(cases));
}

// These two questions pass the page's text through RecordIfError. The same kind of text given to
// LATEST_VERSION_NUMBER comes back as its value, as the table above shows.
TEST_F(GetInfoVault, EditorQuestionsRecordThePagesErrorTextWithoutNumber) {
  vault.On("/SILTMARSH/ui/checkin.asp").Answer("ERROR: locked by the vault");
  for (int flag : {CHECKEDOUT_TO_USER, CHECKEDOUT_TO}) {
    Asked asked = AskInfo(object, flag, "srv/P/part.prt");
    EXPECT_EQ(asked.hr, E_FAIL);
    EXPECT_EQ(asked.value, "VT_EMPTY");
    // The empty first half of the pair is how an entry recorded with kErrorUnnumbered reads.
    EXPECT_THAT(Errors(), ElementsAre(Pair("", "ERROR: locked by the vault")));
  }
}

TEST_F(GetInfoVault, UnansweredQuestionsSendNothing) {
  // These two belong to the enumeration but fail, whereas the numbers in the next loop succeed
  // with nothing to say.
  for (int flag : {HAS_RELATED, HAS_ASSOCIATED}) {
    EXPECT_EQ(AskInfo(object, flag, "srv/P/part.prt").hr, E_FAIL);
  }
  // 14, -1 and 0x7fffffff lie outside 0 to 13 and reach the same default branch as
  // GUID_FROM_FILENAME. The largest int and a negative number show that no table is indexed by the
  // flag.
  for (int flag : {static_cast<int>(GUID_FROM_FILENAME), 14, -1, 0x7fffffff}) {
    Asked asked = AskInfo(object, flag, "srv/P/part.prt");
    EXPECT_EQ(asked.hr, S_OK) << flag;
    EXPECT_EQ(asked.value, "VT_EMPTY") << flag;
  }
  EXPECT_THAT(Targets(), IsEmpty());
  EXPECT_THAT(Errors(), IsEmpty());
}

// Keys that are not strings: a date in its fixed pattern, a key that cannot
// become text as empty text, and the question is asked all the same.
TEST_F(GetInfoVault, KeysOfOtherTypes) {
  vault.On("/brenlowsearch/GetFileName.asp").Answer("n");
  // The third field of SYSTEMTIME is the day of the week, so this reads 2002, May, Friday, the
  // 17th, 13:45:00, and the key becomes "2002-05-17T13:45:00".
  SYSTEMTIME st{2002, 5, 5, 17, 13, 45, 0, 0};
  VARIANT date;
  VariantInit(&date);
  date.vt = VT_DATE;
  ASSERT_TRUE(SystemTimeToVariantTime(st, &date.date));
  VARIANT null;
  VariantInit(&null);
  // VT_NULL has no text form, so this key ends up as an empty GUID in the request and the call
  // still succeeds.
  null.vt = VT_NULL;
  EXPECT_EQ(AskInfo(object, NAME_FROM_GUID, date).hr, S_OK);
  EXPECT_EQ(AskInfo(object, NAME_FROM_GUID, null).hr, S_OK);
  EXPECT_EQ(AskInfo(object, NAME_FROM_GUID, MakeI4Variant(-12)).hr, S_OK);
  // The three requests in the order asked: the date, the null, then the integer as decimal text
  // with its sign.
  EXPECT_THAT(Targets(),
              ElementsAre("/brenlowsearch/GetFileName.asp?GUID=2002-05-17T13:45:00&Scope=",
                          "/brenlowsearch/GetFileName.asp?GUID=&Scope=",
                          "/brenlowsearch/GetFileName.asp?GUID=-12&Scope="));
}

TEST_F(GetInfoVault, NullValuePointerIsRefused) {
  UniqueVariant key(MakeBstrVariant("srv/P/part.prt"));
  // Both interfaces have to refuse before anything is sent. Only failure is required here, not a
  // particular code.
  EXPECT_TRUE(FAILED(object->GetInfo(*key, nullptr, CHECKEDOUT_TO, MissingArgument())));
  EXPECT_TRUE(
      FAILED(object->GetInfo(*key, nullptr, CHECKEDOUT_TO, MissingArgument(), MissingArgument())));
  EXPECT_THAT(Targets(), IsEmpty());
}

class GetInfoFake : public SessionFixture {
 protected:
  // The session is filled in by hand: serverRoot serves the GUID pages, and the map entry serves
  // the "srv" that the keys start with.
  GetInfoFake() {
    UseFakeClient();
    session().scheme = "http";
    session().serverRoot = "http://root/";
    session().serverMap["srv"] = {"srv", "h1", "SILTMARSH", ""};
  }
};

// A failed call that leaves no error in the client: text 111 explains it,
// with the number of the question.
TEST_F(GetInfoFake, TransportFailureWithoutClientErrorsRecordsText111) {
  for (int flag : {CHECKEDOUT_TO_USER, CHECKEDOUT_TO, GUID_EXIST, FILE_EXIST_BY_NAME, FOLDER_EXIST,
                   NAME_FROM_GUID, CHECKOUT_LOCATION, LATEST_VERSION_NUMBER}) {
    // The reply list is set anew for each flag, since each question makes one call.
    client.replies = {FakeTransferClient::Failure()};
    Asked asked = AskInfo(object, flag, "srv/P/part.prt");
    EXPECT_EQ(asked.hr, E_FAIL);
    EXPECT_EQ(asked.value, "VT_EMPTY");
    // Only QueryIsEditor passes a connect number of its own, seen here as 2116. The other seven,
    // QueryEditor included, pass kErrorInfoCannotConnect, seen as 2113.
    EXPECT_THAT(Errors(),
                ElementsAre(Pair(flag == CHECKEDOUT_TO_USER ? "2116" : "2113", kConnectFailed)))
        << flag;
  }
}

// An optional that holds "" is not the same as an empty optional: none of these questions fails.
// The yes/no questions compare "" with their expected text and get false, and the text questions
// return an empty string, NAME_FROM_GUID included.
TEST_F(GetInfoFake, EmptyAnswerTextIsAnAnswer) {
  struct Case {
    int flag;
    const char* value;
  } cases[] = {
      {CHECKEDOUT_TO_USER, "VT_BOOL 0"},   {CHECKEDOUT_TO, "VT_BSTR \"\""},
      {GUID_EXIST, "VT_BOOL 0"},           {NAME_FROM_GUID, "VT_BSTR \"\""},
      {FILE_EXIST_BY_NAME, "VT_BOOL 0"},   {FOLDER_EXIST, "VT_BOOL 0"},
      {CHECKOUT_LOCATION, "VT_BSTR \"\""}, {LATEST_VERSION_NUMBER, "VT_BSTR \"\""},
  };
  for (const Case& c : cases) {
    client.replies = {FakeTransferClient::Answer("")};
    Asked asked = AskInfo(object, c.flag, "srv/P/part.prt");
    EXPECT_EQ(asked.hr, S_OK) << c.flag;
    EXPECT_EQ(asked.value, c.value) << c.flag;
  }
  EXPECT_THAT(Errors(), IsEmpty());
}

// A key written with backslashes has no "/" to split at: all of it is the file
// name, and the empty folder names no server.
TEST_F(GetInfoFake, BackslashKeyIsAllFileName) {
  client.replies = {FakeTransferClient::Answer("S_OK")};
  // The file questions split the key as it stands, unlike the editor questions, which turn
  // backslashes into "/" first.
  EXPECT_EQ(AskInfo(object, FILE_EXIST_BY_NAME, "srv\\A\\b.prt").value, "VT_BOOL 1");
  // The empty folder leaves the host blank, hence the three slashes after "http:", and the path
  // becomes "/". The backslashes reach the query unescaped.
  EXPECT_THAT(
      client.requests,
      ElementsAre("http:///SILTMARSH/ui/checkin.asp?path=/&filename=srv\\A\\b.prt&action=exist"));
}

// The local questions read the session's local cache: the file beside the
// registered component.
class GetInfoLocalCache : public SessionFixture {
 protected:
  // Registers the component in a directory of the test and puts the cache file there, before a
  // question opens the session's cache. One file entry holds all three attributes that the local
  // questions read.
  void SetUp() override {
    std::string lib = folder + "/lib";
    RegisterComponentIn(lib);
    std::ofstream(lib + "/smcache.xml")
        << "<cache><file><host>vault1</host><physpath><![CDATA[/work/A/Part.prt]]></physpath>"
           "<revstring>B.2</revstring><guid>{77}</guid></file></cache>";
  }
};

TEST_F(GetInfoLocalCache, AnswersFromTheCache) {
  EXPECT_EQ(AskInfo(object, GUID_FROM_LOCAL, "/work/A/Part.prt").value, "VT_BSTR \"{77}\"");
  // The path differs from the stored one only in letter case and still matches.
  EXPECT_EQ(AskInfo(object, REVSTRING_FROM_LOCAL, "/WORK/a/part.PRT").value, "VT_BSTR \"B.2\"");
  EXPECT_EQ(AskInfo(object, HOSTNAME_FROM_LOCAL, "/work/A/Part.prt").value, "VT_BSTR \"vault1\"");
  // A file that the cache does not know is no failure: the call succeeds with empty text, so a
  // caller cannot tell it from an empty attribute by the result code.
  Asked unknown = AskInfo(object, GUID_FROM_LOCAL, "/work/other.prt");
  EXPECT_EQ(unknown.hr, S_OK);
  EXPECT_EQ(unknown.value, "VT_BSTR \"\"");
  EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(GetInfoLocalCache, SwitchedOffCacheAnswersEmptyText) {
  // Setting the "cache" preference to 0 turns the cache off. The file written in SetUp still holds
  // this path, so the empty text shows that it was not consulted.
  ASSERT_TRUE(session().host.registry.WriteDword(
      HKEY_CURRENT_USER, "Software\\Brenlow\\SILTMARSH\\Prefs", "cache", 0));
  Asked asked = AskInfo(object, GUID_FROM_LOCAL, "/work/A/Part.prt");
  EXPECT_EQ(asked.hr, S_OK);
  EXPECT_EQ(asked.value, "VT_BSTR \"\"");
}

TEST_F(GetInfoLocalCache, CacheThatCannotBeFoundFailsTheCall) {
  // The cache is found through the component's registration, so removing that key makes the lookup
  // fail. The failure reaches the caller with an empty value and without an error entry.
  ASSERT_TRUE(session().host.registry.DeleteKeyTree(HKEY_CLASSES_ROOT, "Dovetail.SourceControl"));
  Asked asked = AskInfo(object, GUID_FROM_LOCAL, "/work/A/Part.prt");
  EXPECT_EQ(asked.hr, E_FAIL);
  EXPECT_EQ(asked.value, "VT_EMPTY");
  EXPECT_THAT(Errors(), IsEmpty());
}

}  // namespace
}  // namespace dovetail
