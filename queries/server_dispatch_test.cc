// Every method of this subsystem called by name through IDispatch with the
// arguments a script engine passes: strings, small numbers, variables by
// reference and missing optional arguments.
#include <gmock/gmock.h>

#include "platform/automation/dispatch.h"
#include "platform/automation/variant_description.h"
#include "testing/connected_vault_session.h"

namespace dovetail {
namespace {

using ::testing::IsEmpty;

// A script's small integer literal.
VARIANT Short(std::int16_t value) {
  // Script engines hand over small literals as VT_I2, so the flag and item-kind arguments arrive
  // as 16-bit values and not as the enum types the methods declare.
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I2;
  v.iVal = value;
  return v;
}

// Gives the tests two dispatch faces of one connected object. GetInfo takes four arguments through
// main and five through second, so the same name reaches a different overload depending on the
// face.
class ServerDispatch : public ConnectedVaultSession {
 protected:
  void SetUp() override {
    ConnectedVaultSession::SetUp();
    // Requests without an answer of their own get the page text S_OK. This is why the cases below
    // expect that text as the result, and why the exists question comes out as VT_BOOL 1.
    vault.Otherwise().Answer("S_OK");
    ASSERT_EQ(object->QueryInterface(IID_IDispatch, main.OutVoid()), S_OK);
    ASSERT_EQ(object->QueryInterface(IID_ISourceControl2, second.OutVoid()), S_OK);
  }
  // Owned string arguments, freed with the fixture.
  const VARIANT& Text(const std::string& text) {
    // Each string sits behind its own unique_ptr because the vector may move its elements as it
    // grows, and a returned reference has to stay valid. The case tables copy only the VARIANT
    // struct, so their string pointers stay borrowed from here.
    texts.emplace_back(std::make_unique<UniqueVariant>(MakeBstrVariant(text)));
    return **texts.back();
  }

  ComPtr<IDispatch> main, second;
  std::vector<std::unique_ptr<UniqueVariant>> texts;
};

TEST_F(ServerDispatch, EveryMethodByName) {
  // name is both input and output of NewItem: the folder name New goes into the request and the
  // page's answer replaces it.
  UniqueVariant out, name(MakeBstrVariant("New"));
  struct Case {
    IDispatch* face;
    const char* method;
    std::vector<VARIANT> args;
    // Only the last request is compared, so a case makes no statement about requests the method
    // may send before it.
    const char* lastTarget;
    VARIANT* out;
    const char* value;
  } cases[] = {
      {main.get(),
       "GetInfo",
       {Text("srv/P/a.prt"), VariantReference(out.get()), Short(FILE_EXIST_BY_NAME),
        MissingArgument()},
       "/SILTMARSH/ui/checkin.asp?path=/P&filename=a.prt&action=exist",
       out.get(),
       "VT_BOOL 1"},
      {second.get(),
       "getinfo",
       {Text("{7}"), VariantReference(out.get()), Short(NAME_FROM_GUID), MissingArgument(),
        Text("all")},
       "/brenlowsearch/GetFileName.asp?GUID={7}&Scope=all",
       out.get(),
       "VT_BSTR \"S_OK\""},
      {main.get(),
       "NewItem",
       {Text("srv/P"), VariantReference(name.get()), Short(FOLDER)},
       "/SILTMARSH/ui/newItem.asp?path=/P&filename=New&newItemType=folder",
       name.get(),
       "VT_BSTR \"S_OK\""},
      {main.get(),
       "Delete",
       {Text("srv/P"), Text("a.prt")},
       "/SILTMARSH/ui/delete.asp?path=/P&filename=a.prt&action=delete",
       nullptr,
       nullptr},
      {main.get(),
       "Rollback",
       {Text("srv/P"), Text("a.prt")},
       "/SILTMARSH/ui/rollback.asp?path=/P&filename=a.prt&action=rollback",
       nullptr,
       nullptr},
      {main.get(),
       "Move",
       {Text("srv/P"), Text("a.prt"), Text("srv/Q"), Text("a.prt")},
       "/SILTMARSH/ui/Move.asp?path=/P&filename=a.prt&destPath=/Q&destFilename=a.prt",
       nullptr,
       nullptr},
      {main.get(),
       "Rename",
       {Text("srv/P"), Text("a.prt"), Text("srv/P"), Text("A.prt")},
       "/SILTMARSH/ui/Rename.asp?path=/P&filename=a.prt&destPath=/P&destFilename=A.prt",
       nullptr,
       nullptr},
      {main.get(),
       "GetChildren",
       {Text("srv/P"), VariantReference(out.get())},
       "/SILTMARSH/ui/getLevel.asp?path=/P&ActiveX=true",
       out.get(),
       "VT_BSTR \"S_OK\""},
      {main.get(),
       "GetURL",
       {Text("/x.asp"), Text("srv/P"), VariantReference(out.get())},
       "/SILTMARSH/x.asp?path=/P",
       out.get(),
       "VT_BSTR \"S_OK\""},
  };
  // out is shared by several cases and overwritten by their calls, so its value has to be checked
  // before the next case runs.
  for (Case& c : cases) {
    EXPECT_EQ(InvokeByName(c.face, c.method, c.args, nullptr), S_OK) << c.method;
    EXPECT_EQ(Targets().back(), c.lastTarget) << c.method;
    if (c.out != nullptr) {
      EXPECT_EQ(DescribeVariant(*c.out), c.value) << c.method;
    }
  }

  // GetRoot ignores its first argument and builds its list from the session, so the number of
  // requests must stay as it was.
  std::size_t sent = Targets().size();
  ASSERT_EQ(InvokeByName(main.get(), "GetRoot", {MissingArgument(), VariantReference(out.get())},
                         nullptr),
            S_OK);
  EXPECT_THAT(DescribeVariant(*out), ::testing::StartsWith("VT_BSTR \"net??network|"));
  EXPECT_EQ(Targets().size(), sent);
  EXPECT_THAT(Errors(), IsEmpty());
}

// A script may pass one variable as an argument and as the result; the
// argument's text is read before the result is cleared.
TEST_F(ServerDispatch, OneVariableAsArgumentAndResult) {
  struct Case {
    IDispatch* face;
    const char* method;
    const char* start;
    // A function and not a ready list, because the arguments point at a variable that the loop
    // creates anew for each case.
    std::vector<VARIANT> (*args)(VARIANT* v);
    const char* target;
  } cases[] = {
      {main.get(), "GetInfo", "srv/P/a.prt",
       [](VARIANT* v) {
         return std::vector<VARIANT>{VariantReference(v), VariantReference(v),
                                     Short(FILE_EXIST_BY_NAME), MissingArgument()};
       },
       "/SILTMARSH/ui/checkin.asp?path=/P&filename=a.prt&action=exist"},
      {second.get(), "GetInfo", "{7}",
       [](VARIANT* v) {
         return std::vector<VARIANT>{VariantReference(v), VariantReference(v),
                                     Short(NAME_FROM_GUID), MissingArgument(),
                                     VariantReference(v)};
       },
       "/brenlowsearch/GetFileName.asp?GUID={7}&Scope={7}"},
      {main.get(), "GetChildren", "srv/P",
       [](VARIANT* v) { return std::vector<VARIANT>{VariantReference(v), VariantReference(v)}; },
       "/SILTMARSH/ui/getLevel.asp?path=/P&ActiveX=true"},
      {main.get(), "GetURL", "srv/P",
       [](VARIANT* v) {
         // The one text serves as page and as path. As page it is appended unchanged to
         // /SILTMARSH, giving /SILTMARSHsrv/P; as path it loses the server name and becomes /P.
         return std::vector<VARIANT>{VariantReference(v), VariantReference(v),
                                     VariantReference(v)};
       },
       "/SILTMARSHsrv/P?path=/P"},
  };
  for (const Case& c : cases) {
    UniqueVariant v(MakeBstrVariant(c.start));
    EXPECT_EQ(InvokeByName(c.face, c.method, c.args(v.get()), nullptr), S_OK) << c.method;
    EXPECT_EQ(Targets().back(), c.target) << c.method;
    // A result that was cleared but not filled would still be VT_EMPTY.
    EXPECT_NE(DescribeVariant(*v), "VT_EMPTY") << c.method;
  }
}

}  // namespace
}  // namespace dovetail
