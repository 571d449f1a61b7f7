/*
 * Drives the table-based IDispatch support with two small objects and checks what a script would
 * see. Each object describes its methods in a static table of ids, names and parameter kinds, and
 * calls reach the C++ methods through that table, either by name with InvokeByName or by id with a
 * hand-built DISPPARAMS. The methods build their results from what they received, so a wrong
 * order, a missed conversion or a value freed too early shows up in the returned text. The last
 * tests cover refused calls and the way a method's error information becomes an EXCEPINFO.
 */
#include "platform/automation/dispatch.h"

#include <gtest/gtest.h>

namespace dovetail {
namespace {

// The fixed 32-bit type gives the enum a known size as a method parameter; the value text "2"
// converts to is BLUE.
enum EColour : std::int32_t { RED = 1, BLUE = 2 };

// A small interface with one method of every parameter shape.
struct ISample : IDispatch {
  virtual HRESULT Join(VARIANT a, VARIANT b, VARIANT* joined) = 0;
  virtual HRESULT Twice(BSTR text, EColour colour, BSTR* result) = 0;
  virtual HRESULT Swap(VARIANT* value) = 0;
  virtual HRESULT Maybe(VARIANT given, VARIANT optional) = 0;
  virtual HRESULT Echo(VARIANT in, VARIANT* out) = 0;
};

class Sample : public ISample {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // Samples live on a test's stack, so references are not counted and Release must not delete.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR** names, std::uint32_t count, LCID,
                        DISPID* ids) override {
    return Table().GetIDsOfNames(names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO*, std::uint32_t* argError) override {
    return Table().Invoke(this, id, flags, params, result, argError);
  }

  HRESULT Join(VARIANT a, VARIANT b, VARIANT* joined) override {
    // Both texts are copied out before `joined` is cleared, and an argument with no text form
    // fails the call with `joined` left as it was.
    std::optional<std::string> ta = VariantText(a), tb = VariantText(b);
    if (!ta || !tb) return E_FAIL;
    VariantClear(joined);
    *joined = MakeBstrVariant(*ta + *tb);
    return S_OK;
  }
  // The colour is appended as its number, so the text shows what the enum argument was converted
  // to: "12" with colour 2 gives "12122".
  HRESULT Twice(BSTR text, EColour colour, BSTR* result) override {
    std::string t = Utf8FromBstr(text);
    *result = BstrFromUtf8(t + t + std::to_string(colour));
    return S_OK;
  }
  HRESULT Swap(VARIANT* value) override {
    // The text has to be read first, since the next step frees the value it comes from.
    std::optional<std::string> t = VariantText(*value);
    VariantClear(value);
    *value = MakeBstrVariant("was " + t.value_or("?"));
    return S_OK;
  }
  HRESULT Maybe(VARIANT given, VARIANT optional) override {
    lastGiven = VariantText(given).value_or("?");
    optionalMissing = IsMissingArgument(optional);
    // A success code other than S_OK, so the tests can tell that Invoke hands the method's own
    // result back.
    return S_FALSE;
  }

  // Clears its out-value before it reads its argument, as many methods do.
  HRESULT Echo(VARIANT in, VARIANT* out) override {
    // If `in` shared its string with the variable behind `out`, that string would be gone by the
    // time it is read below.
    VariantClear(out);
    *out = MakeBstrVariant("echo " + VariantText(in).value_or("?"));
    return S_OK;
  }

  static const DispatchTable& Table() {
    // Built on first use and shared by all Samples. Each parameter list must follow the order of
    // the C++ signature, and the ids are part of the tests: 3 and 4 are invoked directly.
    static const DispatchTable table(
        "ISample", GUID_NULL, nullptr,
        {
            Method(1, "Join", &ISample::Join, {In("a"), In("b"), Out("joined")}),
            Method(2, "Twice", &ISample::Twice, {In("text"), In("colour"), RetVal("result")}),
            Method(3, "Swap", &ISample::Swap, {InOut("value")}),
            Method(4, "Maybe", &ISample::Maybe, {In("given"), OptionalIn("optional")}),
            Method(5, "Echo", &ISample::Echo, {In("in"), Out("out")}),
        });
    return table;
  }

  std::string lastGiven;
  bool optionalMissing = false;
};

TEST(Dispatch, NamesMatchWithoutRegardToCase) {
  Sample s;
  std::u16string method = u"tWiCe", param = u"COLOUR", bogus = u"nope";
  // OLECHAR need not be the same type as char16_t, hence the cast. The pointers lead into the
  // strings, which must outlive the `names` array.
  auto ole = [](std::u16string& text) { return reinterpret_cast<OLECHAR*>(text.data()); };
  OLECHAR* names[] = {ole(method), ole(param), ole(bogus)};
  DISPID ids[3];
  // The first name selects the method and the rest are its parameters, answered by position:
  // "COLOUR" is parameter 1 of Twice. The unknown third name fails the call but does not stop the
  // other two from being resolved.
  EXPECT_EQ(s.GetIDsOfNames(GUID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
  OLECHAR* unknown[] = {ole(bogus)};
  EXPECT_EQ(s.GetIDsOfNames(GUID_NULL, unknown, 1, 0, ids), DISP_E_UNKNOWNNAME);
}

TEST(Dispatch, ArgumentsArriveInDeclarationOrder) {
  Sample s;
  UniqueVariant a(MakeBstrVariant("left ")), b(MakeI4Variant(7));
  UniqueVariant out;
  // The out-value travels as a reference to `out`, so what the method stores lands in this
  // variable.
  VARIANT outRef = VariantReference(out.get());
  EXPECT_EQ(InvokeByName(&s, "Join", {*a, *b, outRef}, nullptr), S_OK);
  // Swapped arguments would read "7left " here. The number 7 also shows that a VARIANT parameter
  // keeps its type until the method asks for text.
  EXPECT_EQ(Utf8FromBstr(out->bstrVal), "left 7");
}

TEST(Dispatch, RetValAndCoercedArguments) {
  Sample s;
  UniqueVariant result;
  // Both types are deliberately wrong for Twice: the number 12 must become the text "12", and the
  // text "2" must become the enum value 2.
  UniqueVariant number(MakeI4Variant(12)), colour(MakeBstrVariant("2"));
  EXPECT_EQ(InvokeByName(&s, "Twice", {*number, *colour}, result.get()), S_OK);
  EXPECT_EQ(result->vt, VT_BSTR);
  EXPECT_EQ(Utf8FromBstr(result->bstrVal), "12122");
}

TEST(Dispatch, InOutByReference) {
  Sample s;
  // The referenced variable changes type during the call, from a 32-bit integer to a string.
  UniqueVariant value(MakeI4Variant(3));
  VARIANT ref = VariantReference(value.get());
  EXPECT_EQ(InvokeByName(&s, "Swap", {ref}, nullptr), S_OK);
  EXPECT_EQ(Utf8FromBstr(value->bstrVal), "was 3");

  // Passed by value, the argument stays the caller's: the method's change
  // must neither free it nor leave a new value in the caller's array.
  UniqueVariant text(MakeBstrVariant("mine"));
  VARIANT rgvarg[] = {*text};
  DISPPARAMS params = {rgvarg, nullptr, 1, 0};
  EXPECT_EQ(s.Invoke(3, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(rgvarg[0].vt, VT_BSTR);
  // An equal pointer shows the array entry was not replaced; reading the text afterwards shows the
  // string was not freed.
  EXPECT_EQ(rgvarg[0].bstrVal, text->bstrVal);
  EXPECT_EQ(Utf8FromBstr(text->bstrVal), "mine");
}

// A script that passes one variable as both the argument and the out-value.
TEST(Dispatch, OneVariableAsArgumentAndOutValue) {
  Sample s;
  UniqueVariant x(MakeBstrVariant("text"));
  // Both arguments refer to `x`, and Echo clears its out-value first, so the argument's text has
  // to be held apart from `x` for the call.
  VARIANT ref = VariantReference(x.get());
  EXPECT_EQ(InvokeByName(&s, "Echo", {ref, ref}, nullptr), S_OK);
  EXPECT_EQ(Utf8FromBstr(x->bstrVal), "echo text");
}

TEST(Dispatch, OptionalArgumentsAndMissingMarker) {
  Sample s;
  UniqueVariant given(MakeBstrVariant("g"));
  // Leaving the last argument out and passing the missing marker must look the same to the method;
  // only a real value turns the flag off.
  EXPECT_EQ(InvokeByName(&s, "Maybe", {*given}, nullptr), S_FALSE);
  EXPECT_TRUE(s.optionalMissing);
  EXPECT_EQ(InvokeByName(&s, "Maybe", {*given, MissingArgument()}, nullptr), S_FALSE);
  EXPECT_TRUE(s.optionalMissing);
  EXPECT_EQ(InvokeByName(&s, "Maybe", {*given, *given}, nullptr), S_FALSE);
  EXPECT_FALSE(s.optionalMissing);
}

TEST(Dispatch, ErrorsForBadCalls) {
  Sample s;
  UniqueVariant text(MakeBstrVariant("x")), null;
  // VT_NULL has no conversion to a number, which makes it a bad value for the enum parameter.
  null.get()->vt = VT_NULL;
  // Starts at a value no valid index here could have, so the later check for 0 proves that it was
  // written.
  std::uint32_t argError = 99;
  struct Case {
    const char* name;
    std::vector<VARIANT> args;
    HRESULT want;
  } cases[] = {
      {"Join", {*text}, DISP_E_BADPARAMCOUNT},
      {"Maybe", {}, DISP_E_BADPARAMCOUNT},
      {"Maybe", {*text, *text, *text}, DISP_E_BADPARAMCOUNT},
      {"Missing", {}, DISP_E_UNKNOWNNAME},
  };
  for (Case& c : cases) {
    UniqueVariant result;
    EXPECT_EQ(InvokeByName(&s, c.name, c.args, result.get()), c.want) << c.name;
  }
  UniqueVariant result;
  EXPECT_EQ(InvokeByName(&s, "Twice", {*text, *null}, result.get(), &argError), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argError, 0u);  // rgvarg index of the second argument
  EXPECT_EQ(InvokeByName(&s, "Twice", {*text, *text}, nullptr), E_INVALIDARG);  // no place for retval
  // No method has id 99, and this must be found out without touching the null parameters.
  EXPECT_EQ(s.Invoke(99, GUID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  DISPID named = 0;
  // One argument is a valid count for Maybe, so only the count of named arguments can be the cause
  // of the refusal.
  DISPPARAMS withNames = {text.get(), &named, 1, 1};
  EXPECT_EQ(s.Invoke(4, GUID_NULL, 0, DISPATCH_METHOD, &withNames, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
}

// A method that fails with error information, or without when given no text.
struct IFails : IDispatch {
  virtual HRESULT Fail(BSTR description) = 0;
};

// Takes its IDispatch methods from TableDispatch, where Sample forwards them to its table by hand.
class Fails : public TableDispatch<IFails> {
 public:
  Fails() : TableDispatch<IFails>(Table()) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Fail(BSTR description) override {
    // Fails without publishing anything, so that the caller must get the plain code.
    if (SysStringLen(description) == 0) return E_ABORT;
    PublishErrorInfo("Test.Fails", Utf8FromBstr(description));
    return E_FAIL;
  }
  static const DispatchTable& Table() {
    static const DispatchTable table("IFails", GUID_NULL, nullptr,
                                     {Method(1, "Fail", &IFails::Fail, {In("description")})});
    return table;
  }
};

TEST(Dispatch, AFailuresErrorInformationReachesTheCallerAsAnException) {
  Fails f;
  struct Case {
    const char* description;
    // Such a leftover must not be reported as the description of a later, unrelated failure.
    bool staleInfoFirst;  // error information of an earlier call is still set
    HRESULT want;
    const char* wantDescription;  // null: the exception stays untouched
  } cases[] = {
      {"no such file", false, DISP_E_EXCEPTION, "no such file"},
      {"", false, E_ABORT, nullptr},
      {"", true, E_ABORT, nullptr},
  };
  for (const Case& c : cases) {
    if (c.staleInfoFirst) PublishErrorInfo("Test.Fails", "an earlier failure");
    UniqueVariant text(MakeBstrVariant(c.description));
    DISPPARAMS params = {text.get(), nullptr, 1, 0};
    // Zeroed so that a null description afterwards means untouched, and so that both strings can
    // be freed in every case.
    EXCEPINFO exception{};
    EXPECT_EQ(f.Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &exception, nullptr),
              c.want)
        << c.description;
    if (c.wantDescription != nullptr) {
      EXPECT_EQ(exception.scode, E_FAIL);
      EXPECT_EQ(Utf8FromBstr(exception.bstrDescription), c.wantDescription);
      EXPECT_EQ(Utf8FromBstr(exception.bstrSource), "Test.Fails");
    } else {
      EXPECT_EQ(exception.bstrDescription, nullptr);
    }
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
  }
  // Without a place for the exception the failure comes back as it was.
  UniqueVariant text(MakeBstrVariant("x"));
  DISPPARAMS params = {text.get(), nullptr, 1, 0};
  EXPECT_EQ(f.Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), E_FAIL);
  // The last failure had nowhere to deliver its error information; clearing keeps it from later
  // tests on this thread.
  ClearErrorInfo();
}

}  // namespace
}  // namespace dovetail
