// Server-side properties against the scripted vault through the real transfer
// client, and against the fake client for the outcomes only it can produce.
#include "checkout/server_properties.h"

#include <gmock/gmock.h>

#include "core/string_table.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/variant_description.h"
#include "testing/connected_vault_session.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

using Properties = std::vector<std::pair<std::string, std::string>>;

// What a script sees of one GetProperties call and the iteration after it.
struct Fetched {
  HRESULT hr;
  // The result argument as DescribeVariant prints it, such as "VT_BOOL 1" or "VT_EMPTY".
  std::string boolResult;
  // The pairs in the order GetNextProperty gave them, up to the first call that did not return
  // S_OK.
  Properties properties;
};

// Helpers shared by the two fixtures below. They are static and take the object as an argument, so
// this class needs no test base of its own and can be mixed into either fixture.
class PropertiesTest {
 protected:
  static Fetched Fetch(SourceControl* object, const std::string& path) {
    // The result starts as "stale" so that a call which forgets to write it shows up in the
    // comparison.
    UniqueVariant file(MakeBstrVariant(path)), result(MakeBstrVariant("stale"));
    // Braced initializers run from left to right, so the result is described after GetProperties
    // has filled it. The order of the fields in Fetched matters for this.
    Fetched out{object->GetProperties(*file, result.get()), DescribeVariant(*result), {}};
    out.properties = Drain(object);
    return out;
  }
  // Reads entries until a call returns something other than S_OK, and checks that this last call
  // emptied both values. The position is then at the end, so a lookup by name returns S_FALSE
  // until the next query.
  static Properties Drain(SourceControl* object) {
    Properties properties;
    for (;;) {
      UniqueVariant name(MakeBstrVariant("stale")), value(MakeBstrVariant("stale"));
      if (object->GetNextProperty(name.get(), value.get()) != S_OK) {
        EXPECT_EQ(DescribeVariant(*name), "VT_EMPTY");
        EXPECT_EQ(DescribeVariant(*value), "VT_EMPTY");
        return properties;
      }
      properties.push_back({Utf8FromBstr(name->bstrVal), Utf8FromBstr(value->bstrVal)});
    }
  }
  // Returns the HRESULT together with the printed value, so that one comparison covers both. This
  // overload takes a raw VARIANT to allow names that are not strings.
  static std::pair<HRESULT, std::string> ByName(SourceControl* object, const VARIANT& name) {
    UniqueVariant value(MakeBstrVariant("stale"));
    HRESULT hr = object->GetPropertyByName(name, value.get());
    return {hr, DescribeVariant(*value)};
  }
  static std::pair<HRESULT, std::string> ByName(SourceControl* object, const std::string& name) {
    UniqueVariant text(MakeBstrVariant(name));
    return ByName(object, *text);
  }
  // A null file or rev is passed on as a null BSTR, which is different from the empty string ""
  // that a case may also give.
  static HRESULT Set(SourceControl* object, const char* file, const char* name,
                     const VARIANT& value, int propFile, const char* rev) {
    UniqueBstr fileText(file != nullptr ? BstrFromUtf8(file) : nullptr);
    UniqueBstr nameText(BstrFromUtf8(name));
    UniqueBstr revText(rev != nullptr ? BstrFromUtf8(rev) : nullptr);
    return object->SetProperty(fileText.get(), nameText.get(), value,
                               static_cast<EPropertyFile>(propFile), revText.get());
  }
};

class PropertiesVault : public ConnectedVaultSession, public PropertiesTest {};

// Expected pairs are listed in the map's order, sorted by name, not in the order of the answer. In
// the third case the two adjacent separators enclose an empty segment, which is skipped, while
// "=v" has an equals sign at index 0 and is stored under the empty name.
TEST_F(PropertiesVault, AnswerBecomesTheMap) {
  struct Case {
    const char* answer;
    const char* boolResult;
    Properties properties;
  } cases[] = {
      {"a=1!?!b=x=y!?!c", "VT_BOOL 1", {{"a", "1"}, {"b", "x=y"}}},
      {"a=1!?!a=2", "VT_BOOL 1", {{"a", "2"}}},
      {"Rev=B.2!?!GUID={77}!?!!?!=v!?!CheckOutLocation=C:\\w\\a.prt",
       "VT_BOOL 1",
       {{"", "v"}, {"CheckOutLocation", "C:\\w\\a.prt"}, {"GUID", "{77}"}, {"Rev", "B.2"}}},
      {"no properties here", "VT_BOOL 1", {}},
      {"", "VT_BOOL 0", {}},  // the page wrote nothing
  };
  for (const Case& c : cases) {
    vault.On("/SILTMARSH/ui/getProps.asp").Answer(c.answer);
    // The path mixes what has to be converted: the backslashes become "/", the server name "srv"
    // leaves the path, and the space and "#" in the file name are sent as %20 and %23.
    Fetched fetched = Fetch(object, "srv\\Projects\\A\\part 1#.prt");
    EXPECT_EQ(fetched.hr, S_OK) << c.answer;
    EXPECT_EQ(fetched.boolResult, c.boolResult) << c.answer;
    EXPECT_EQ(fetched.properties, c.properties) << c.answer;
    EXPECT_EQ(Targets().back(),
              "/SILTMARSH/ui/getProps.asp?path=/Projects/A/&filename=part%201%23.prt");
  }
  EXPECT_THAT(Errors(), IsEmpty());
}

// Shows that a lookup depends on the iteration position as well as on the map's content.
TEST_F(PropertiesVault, LookupByNameFollowsThePosition) {
  vault.On("/SILTMARSH/ui/getProps.asp").Answer("Rev=B.2!?!=unnamed");
  ASSERT_EQ(Fetch(object, "srv/P/a.prt").properties.size(), 2u);
  // The iteration has passed the last entry: the map counts as used up.
  EXPECT_EQ(ByName(object, "Rev"), std::make_pair(S_FALSE, std::string("VT_EMPTY")));

  // A fresh query without draining puts the position back on the first entry, so the lookups below
  // can succeed.
  UniqueVariant file(MakeBstrVariant("srv/P/a.prt")), result;
  ASSERT_EQ(object->GetProperties(*file, result.get()), S_OK);
  EXPECT_EQ(ByName(object, "Rev"), std::make_pair(S_OK, std::string("VT_BSTR \"B.2\"")));
  // Names are matched with their case. An unknown name is not a failure: it gives S_OK and an
  // empty string, unlike the S_FALSE and VT_EMPTY of a used-up map.
  EXPECT_EQ(ByName(object, "rev"), std::make_pair(S_OK, std::string("VT_BSTR \"\"")));
  // A name that is not a string is the empty name.
  EXPECT_EQ(ByName(object, MakeI4Variant(5)),
            std::make_pair(S_OK, std::string("VT_BSTR \"unnamed\"")));
  EXPECT_EQ(object->GetPropertyByName(*file, nullptr), E_POINTER);
  EXPECT_EQ(object->GetNextProperty(nullptr, result.get()), E_POINTER);
  // Both entries are still there, so the lookups above did not move the position either.
  EXPECT_EQ(Drain(object).size(), 2u);  // the refused calls did not move the position
}

// Every failed query leaves an empty map with the position at its end, so
// that the steps which read the map never take an earlier file's properties
// for this one's.
TEST_F(PropertiesVault, FailedQueriesForgetTheEarlierFile) {
  // Both rules are for the same page and differ in the filename parameter, so one script can serve
  // the good file and the bad one in turn.
  vault.On("/SILTMARSH/ui/getProps.asp").WithQuery("filename", "good.prt").Answer("GUID={1}");
  vault.On("/SILTMARSH/ui/getProps.asp").WithQuery("filename", "bad.prt").Answer("ERROR: no file");
  struct Case {
    const char* what;
    const char* path;
    // Empty for the error text, because QueryProperties records a page's error without a number.
    std::string errorNumber;
    std::string errorText;
  } cases[] = {
      {"error text", "srv/P/bad.prt", "", "ERROR: no file"},
      {"refused connection", "down/P/bad.prt", std::to_string(kTransferErrorCannotConnect), ""},
  };
  // Each round first loads the good file and proves that its GUID can be read. Without that, the
  // empty map after the failure would prove nothing.
  for (const Case& c : cases) {
    UniqueVariant good(MakeBstrVariant("srv/P/good.prt")), result;
    ASSERT_EQ(object->GetProperties(*good, result.get()), S_OK);
    ASSERT_EQ(ByName(object, "GUID").second, "VT_BSTR \"{1}\"");

    UniqueVariant bad(MakeBstrVariant(c.path));
    EXPECT_EQ(object->GetProperties(*bad, result.get()), E_FAIL) << c.what;
    EXPECT_EQ(DescribeVariant(*result), "VT_EMPTY") << c.what;
    auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u) << c.what;
    EXPECT_EQ(errors[0].first, c.errorNumber) << c.what;
    // The refused connection leaves errorText empty in the table, which means that its text is not
    // compared.
    if (!c.errorText.empty()) {
      EXPECT_EQ(errors[0].second, c.errorText);
    }
    // S_FALSE rather than S_OK with empty text shows that the position is at its end, and the
    // check of propertyMap below shows that the entries are gone too.
    EXPECT_EQ(ByName(object, "GUID"), std::make_pair(S_FALSE, std::string("VT_EMPTY"))) << c.what;
    EXPECT_TRUE(session().propertyMap.empty()) << c.what;
  }
}

TEST_F(PropertiesVault, RefusalsSendNothing) {
  UniqueVariant result(MakeBstrVariant("stale"));
  // A file argument that is not a string is refused, and the stale result is still emptied.
  EXPECT_EQ(object->GetProperties(MakeI4Variant(1), result.get()), E_FAIL);
  EXPECT_EQ(DescribeVariant(*result), "VT_EMPTY");
  UniqueVariant file(MakeBstrVariant("srv/P/a.prt"));
  EXPECT_EQ(object->GetProperties(*file, nullptr), E_POINTER);
  // With the session marked busy even valid arguments are refused. The error recorded next must no
  // longer be in the list after the refused calls.
  session().busy = true;
  RecordIfError(session(), "ERROR: earlier", 1);
  EXPECT_EQ(object->GetProperties(*file, result.get()), E_FAIL);
  UniqueVariant value(MakeBstrVariant("v"));
  EXPECT_EQ(Set(object, "srv/P/a.prt", "n", *value, 0, "A"), E_FAIL);
  EXPECT_THAT(Errors(), IsEmpty());
  EXPECT_THAT(Targets(), IsEmpty());
}

// The property query inside another operation keeps what that operation
// recorded before it.
TEST_F(PropertiesVault, InnerQueryKeepsTheOuterOperationsErrors) {
  vault.On("/SILTMARSH/ui/getProps.asp").Answer("ERROR: no file");
  RecordIfError(session(), "ERROR: download failed", 2121);
  // Calls the inner function directly, as another operation would, instead of GetProperties on the
  // object. The list then shows the newer error first, and its number is empty because the page's
  // text is recorded unnumbered.
  EXPECT_EQ(QueryProperties(session(), "srv/P/a.prt"), E_FAIL);
  EXPECT_THAT(Errors(),
              ElementsAre(Pair("", "ERROR: no file"), Pair("2121", "ERROR: download failed")));
}

// Several megabytes of properties, values with bytes that are not UTF-8.
TEST_F(PropertiesVault, LargeAnswerWithInvalidUtf8) {
  std::string answer;
  // Each entry takes 54 bytes plus the digits of i, which makes 5,888,890 bytes in all and passes
  // the 5,242,880 checked below. The answer ends with a separator; the empty segment after it is
  // skipped, so the map holds exactly 100000 entries.
  for (int i = 0; i < 100000; ++i) {
    answer += "p" + std::to_string(i) + "=\xff\xfe value " + std::string(40, 'x') + "!?!";
  }
  ASSERT_GT(answer.size(), 5u * 1024 * 1024);
  vault.On("/SILTMARSH/ui/getProps.asp").Answer(answer);
  UniqueVariant file(MakeBstrVariant("srv/P/a.prt")), result;
  ASSERT_EQ(object->GetProperties(*file, result.get()), S_OK);
  EXPECT_EQ(session().propertyMap.size(), 100000u);
  // The last entry proves that the whole answer was read, and the bytes ff fe must come back
  // unchanged from the conversion to a BSTR and back.
  EXPECT_EQ(ByName(object, "p99999").second,
            "VT_BSTR \"\xff\xfe value " + std::string(40, 'x') + "\"");
}

// Compares whole request targets, so the order of the parameters is checked along with their
// encoding. A number or a missing argument as the value is sent as an empty propValue.
TEST_F(PropertiesVault, SetPropertySendsOneRequest) {
  vault.On("/SILTMARSH/ui/SetProp.asp").Answer("S_OK");
  UniqueVariant text(MakeBstrVariant("50% & more")), number(MakeI4Variant(12));
  struct Case {
    const char* file;
    // A reference, so text and number above have to outlive the table.
    const VARIANT& value;
    // The bits add up: 1 appends dataFile, 2 appends controlFile, 3 appends both and 0 neither.
    int propFile;
    const char* rev;
    const char* target;
  } cases[] = {
      {"srv\\P\\a b.prt", *text, 3, "B.2",
       "/SILTMARSH/ui/SetProp.asp?path=/P/&filename=a%20b.prt&propName=Owner%2bX"
       "&propValue=50%25%20%26%20more&rev=B.2&dataFile=true&controlFile=true"},
      {"srv/P/a.prt", *number, 1, "",
       "/SILTMARSH/ui/SetProp.asp?path=/P/&filename=a.prt&propName=Owner%2bX&propValue=&rev="
       "&dataFile=true"},
      {"srv/P/a.prt", MissingArgument(), 2, nullptr,
       "/SILTMARSH/ui/SetProp.asp?path=/P/&filename=a.prt&propName=Owner%2bX&propValue=&rev="
       "&controlFile=true"},
      {nullptr, *text, 0, "A",
       "/SILTMARSH/ui/SetProp.asp?path=/&filename=&propName=Owner%2bX&propValue=50%25%20%26%20more"
       "&rev=A"},
  };
  // Planted to show that setting a property on the server leaves the map of fetched properties
  // alone.
  session().propertyMap["kept"] = "1";
  for (const Case& c : cases) {
    // A null file name is the empty path, whose server name is empty too.
    if (c.file == nullptr) session().serverMap[""] = session().serverMap["srv"];
    EXPECT_EQ(Set(object, c.file, "Owner+X", c.value, c.propFile, c.rev), S_OK) << c.target;
    EXPECT_EQ(Targets().back(), c.target);
  }
  EXPECT_EQ(session().propertyMap, (TextMap{{"kept", "1"}}));
  EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(PropertiesVault, SetPropertyFailures) {
  UniqueVariant value(MakeBstrVariant("v"));
  // The answer must match to the byte, so a trailing space or lower case already fails. Even the
  // "ERROR:" text leaves the list empty, because SetServerProperty does not hand the answer to
  // RecordIfError.
  for (const char* answer : {"S_OK ", "s_ok", "", "ERROR: read only"}) {
    vault.On("/SILTMARSH/ui/SetProp.asp").Answer(answer);
    EXPECT_EQ(Set(object, "srv/P/a.prt", "n", *value, 0, "A"), E_FAIL) << answer;
    EXPECT_THAT(Errors(), IsEmpty()) << answer;
  }
  // Here the request itself fails, and in that case the client's error is recorded.
  EXPECT_EQ(Set(object, "down/P/a.prt", "n", *value, 0, "A"), E_FAIL);
  auto errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, std::to_string(kTransferErrorCannotConnect));
}

// Each method by name through IDispatch, with the arguments a script passes.
TEST_F(PropertiesVault, ReachableByNameFromAScript) {
  vault.On("/SILTMARSH/ui/getProps.asp").Answer("Rev=B.2");
  vault.On("/SILTMARSH/ui/SetProp.asp").Answer("S_OK");
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(object->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
  UniqueVariant file(MakeBstrVariant("srv/P/a.prt")), name(MakeBstrVariant("Rev"));
  UniqueVariant boolResult, propName, propValue, value;
  // The method name is in lower case on purpose: lookup through IDispatch ignores case. The result
  // travels back through a reference variant, as a script's variable would.
  EXPECT_EQ(InvokeByName(dispatch.get(), "getproperties",
                         {*file, VariantReference(boolResult.get())}, nullptr),
            S_OK);
  EXPECT_EQ(DescribeVariant(*boolResult), "VT_BOOL 1");
  EXPECT_EQ(InvokeByName(dispatch.get(), "GetPropertyByName",
                         {*name, VariantReference(value.get())}, nullptr),
            S_OK);
  EXPECT_EQ(DescribeVariant(*value), "VT_BSTR \"B.2\"");
  // The lookup by name before this did not move the position, so the first entry is still to come.
  EXPECT_EQ(
      InvokeByName(dispatch.get(), "GetNextProperty",
                   {VariantReference(propName.get()), VariantReference(propValue.get())}, nullptr),
      S_OK);
  EXPECT_EQ(DescribeVariant(*propName) + " " + DescribeVariant(*propValue),
            "VT_BSTR \"Rev\" VT_BSTR \"B.2\"");
  // The value 3 is a number and is sent as empty text, whereas the rev 7 arrives as "7". The 1 in
  // between is the propFile bit for dataFile.
  EXPECT_EQ(
      InvokeByName(dispatch.get(), "SetProperty",
                   {*file, *name, MakeI4Variant(3), MakeI4Variant(1), MakeI4Variant(7)}, nullptr),
      S_OK);
  EXPECT_EQ(Targets().back(),
            "/SILTMARSH/ui/SetProp.asp?path=/P/&filename=a.prt&propName=Rev&propValue=&rev=7"
            "&dataFile=true");

  // One variable as the file and the result, one for both name and value.
  UniqueVariant shared(MakeBstrVariant("srv/Q/b.prt"));
  // The file name has to be read before the result is written, since both live in the same
  // variable. The target checked below shows that the path was still intact when the request was
  // built.
  EXPECT_EQ(InvokeByName(dispatch.get(), "GetProperties",
                         {VariantReference(shared.get()), VariantReference(shared.get())}, nullptr),
            S_OK);
  EXPECT_EQ(Targets().back(), "/SILTMARSH/ui/getProps.asp?path=/Q/&filename=b.prt");
  EXPECT_EQ(DescribeVariant(*shared), "VT_BOOL 1");
  EXPECT_EQ(InvokeByName(dispatch.get(), "GetNextProperty",
                         {VariantReference(shared.get()), VariantReference(shared.get())}, nullptr),
            S_OK);
  // The variable ends up with the value and not the name, so the value is written last.
  EXPECT_EQ(DescribeVariant(*shared), "VT_BSTR \"B.2\"");
}

// Uses a client with prepared replies, for outcomes such as a failed call that reports no errors
// of its own. The scheme is set by hand because no Init runs here.
class PropertiesFake : public SessionFixture, public PropertiesTest {
 protected:
  PropertiesFake() {
    UseFakeClient();
    session().scheme = "http";
  }
};

TEST_F(PropertiesFake, EmptyTextAndAFailedCallWithoutClientErrors) {
  // The replies are taken in order, one for each of the four queries below.
  client.replies = {FakeTransferClient::Answer("a=1"), FakeTransferClient::Answer(""),
                    FakeTransferClient::Answer("a=1"), FakeTransferClient::Failure()};
  ASSERT_EQ(Fetch(object, "srv/P/a.prt").hr, S_OK);
  Fetched empty = Fetch(object, "srv/P/a.prt");
  EXPECT_EQ(empty.hr, S_OK);
  EXPECT_EQ(empty.boolResult, "VT_BOOL 0");
  EXPECT_THAT(empty.properties, IsEmpty());

  UniqueVariant file(MakeBstrVariant("srv/P/a.prt")), result;
  ASSERT_EQ(object->GetProperties(*file, result.get()), S_OK);
  // The fourth reply fails without client errors, so the query records its own fallback text and
  // number. The "a" loaded by the third reply must be gone afterwards.
  EXPECT_EQ(object->GetProperties(*file, result.get()), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("2613", "ERROR: Failed to connect to server.")));
  EXPECT_EQ(ByName(object, "a"), std::make_pair(S_FALSE, std::string("VT_EMPTY")));
}

}  // namespace
}  // namespace dovetail
