/*
 * Checks an in-memory type library through the automation interfaces a script engine would use.
 * Two dispatch tables, the derived one pointing at its base, feed a single library description,
 * and the tests share the one library made from it. They read it through ITypeInfo and ITypeLib,
 * call a live object by way of its type info, bind names with ITypeComp and compare the IDL
 * listing as text. The order of types in the description matters, because several tests fetch
 * types by index.
 */
#include "platform/automation/type_info.h"

#include <gmock/gmock.h>

#include "platform/automation/type_listing.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;

// The underlying type is fixed at 32 bits, so a shade fits the lVal of a VARIANT: the invocation
// test passes DARK as MakeI4Variant(2).
enum EShade : std::int32_t { LIGHT = 1, DARK = 2 };

struct IBase : IDispatch {
  virtual HRESULT Paint(EShade shade, VARIANT* result) = 0;
};
struct IMore : IBase {
  virtual HRESULT Name(BSTR* name) = 0;
  virtual HRESULT Maybe(VARIANT given, VARIANT optional) = 0;
};

// The identifiers differ only in their last byte, which makes them easy to tell apart in the
// expected listing, where they end in 0001 to 0005.
constexpr GUID kLibrary = {0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr IID IID_IBase = {0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
constexpr IID IID_IMore = {0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
constexpr IID IID_IEvents = {0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 4}};
constexpr CLSID CLSID_Thing = {0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 5}};

const DispatchTable& BaseTable() {
  // Static because MoreTable and the library description keep the address of this table; it is
  // built on the first call.
  static const DispatchTable table(
      "IBase", IID_IBase, nullptr,
      {Method(1, "Paint", &IBase::Paint, {In("shade"), Out("result")}).Help("Paints it")});
  return table;
}
const DispatchTable& MoreTable() {
  // Only the methods IMore adds are listed; Paint is reached through the base table pointer. The
  // identifiers 7 and 8 are not positions: GetFuncDesc(0) yields identifier 7 and GetFuncDesc(1)
  // yields 8.
  static const DispatchTable table(
      "IMore", IID_IMore, &BaseTable(),
      {Method(7, "Name", &IMore::Name, {RetVal("name")}),
       Method(8, "Maybe", &IMore::Maybe, {In("given"), OptionalIn("optional")})});
  return table;
}

ITypeLib* Library() {
  // The position of each entry is its type index: EShade is 0 and Thing is 4. IEvents has no table
  // and so no methods, which makes the listing show it as a dispinterface. The class names its
  // interfaces by their type names, and their order gives the implemented-type indices, IEvents 0
  // and IMore 1.
  static const TypeLibraryDescription description{
      "ThingLib",
      kLibrary,
      2,
      1,
      1033,
      "Things -- Type Library",
      {
          {TKIND_ENUM, "EShade", GUID_NULL, {}, nullptr, {{"LIGHT", LIGHT}, {"DARK", DARK}}, {}},
          {TKIND_DISPATCH, "IBase", IID_IBase, "IBase Interface", &BaseTable(), {}, {}},
          {TKIND_DISPATCH, "IMore", IID_IMore, "IMore Interface", &MoreTable(), {}, {}},
          {TKIND_DISPATCH, "IEvents", IID_IEvents, "", nullptr, {}, {}},
          {TKIND_COCLASS, "Thing", CLSID_Thing, "Thing Class", nullptr, {},
           {{"IEvents", IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE},
            {"IMore", IMPLTYPEFLAG_FDEFAULT}}},
      }};
  // Created once, so every test sees the same library pointer and can compare pointers for
  // identity.
  static ITypeLib* library = NewPermanentTypeLibrary(description);
  return library;
}

// A minimal object behind the tables. The methods here return recognisable values, while the type
// info and dispatch calls the tests make on it are answered by the TableDispatch base.
class Thing final : public TableDispatch<IMore> {
 public:
  // The type info may be null; the object then reports that it has none.
  explicit Thing(ITypeInfo* info) : TableDispatch(MoreTable(), info) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // Counting does nothing because the tests keep these objects on the stack, where scope and not
  // Release ends their life.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  // Multiplying by ten makes the result depend on the argument: DARK gives 20, so a lost or
  // swapped argument shows up.
  HRESULT Paint(EShade shade, VARIANT* result) override {
    *result = MakeI4Variant(shade * 10);
    return S_OK;
  }
  HRESULT Name(BSTR* name) override {
    *name = BstrFromUtf8("thing");
    return S_OK;
  }
  HRESULT Maybe(VARIANT, VARIANT) override { return S_FALSE; }
};

// With the default identifier this names the type itself, otherwise one of its members. A failed
// lookup gives "?", which then fails the caller's comparison instead of stopping the test.
std::string Name(ITypeInfo* info, MEMBERID memid = MEMBERID_NIL) {
  BSTR name = nullptr;
  if (FAILED(info->GetDocumentation(memid, &name, nullptr, nullptr, nullptr))) return "?";
  UniqueBstr owned(name);
  return owned.Utf8();
}

// A reference handle has meaning only for the type info that issued it, so both must be passed
// together. EXPECT is used because the fatal ASSERT macros cannot appear in a function that
// returns a value.
ITypeInfo* Referred(ITypeInfo* info, HREFTYPE ref) {
  ITypeInfo* referred = nullptr;
  EXPECT_EQ(info->GetRefTypeInfo(ref, &referred), S_OK);
  return referred;
}

TEST(TypeInfo, MethodsCarryTheirIdsNamesAndParameters) {
  ITypeInfo* more = PermanentTypeInfo(Library(), IID_IMore);
  ASSERT_NE(more, nullptr);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(more->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  // Inherited methods are not counted: Name and Maybe make 2, and Paint belongs to the base, which
  // appears as the single implemented type.
  EXPECT_EQ(attr->cFuncs, 2);
  EXPECT_EQ(attr->cImplTypes, 1);
  EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
  more->ReleaseTypeAttr(attr);
  HREFTYPE ref = 0;
  ASSERT_EQ(more->GetRefTypeOfImplType(0, &ref), S_OK);
  ITypeInfo* base = Referred(more, ref);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(Name(base), "IBase");

  // Paint(EShade shade, [out] VARIANT* result): the enumeration by reference,
  // the out-value as a pointer.
  FUNCDESC* paint = nullptr;
  ASSERT_EQ(base->GetFuncDesc(0, &paint), S_OK);
  EXPECT_EQ(paint->memid, 1);
  EXPECT_EQ(paint->invkind, INVOKE_FUNC);
  ASSERT_EQ(paint->cParams, 2);
  const ELEMDESC* params = paint->lprgelemdescParam;
  EXPECT_EQ(params[0].paramdesc.wParamFlags, PARAMFLAG_FIN);
  // The enumeration is not flattened to an integer; the parameter carries a handle that has to be
  // resolved through the type info of the interface declaring it.
  ASSERT_EQ(params[0].tdesc.vt, VT_USERDEFINED);
  EXPECT_EQ(Name(Referred(base, params[0].tdesc.hreftype)), "EShade");
  EXPECT_EQ(params[1].paramdesc.wParamFlags, PARAMFLAG_FOUT);
  ASSERT_EQ(params[1].tdesc.vt, VT_PTR);
  EXPECT_EQ(params[1].tdesc.lptdesc->vt, VT_VARIANT);
  base->ReleaseFuncDesc(paint);

  FUNCDESC* name = nullptr;
  ASSERT_EQ(more->GetFuncDesc(0, &name), S_OK);
  // RetVal sets both flags, since a return value is also an out parameter.
  EXPECT_EQ(name->lprgelemdescParam[0].paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
  EXPECT_EQ(name->lprgelemdescParam[0].tdesc.lptdesc->vt, VT_BSTR);
  more->ReleaseFuncDesc(name);
  FUNCDESC* maybe = nullptr;
  ASSERT_EQ(more->GetFuncDesc(1, &maybe), S_OK);
  EXPECT_EQ(maybe->lprgelemdescParam[1].paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOPT);
  more->ReleaseFuncDesc(maybe);
  // Index 2 is the first past the end; it does not run on into the methods of the base interface.
  EXPECT_EQ(more->GetFuncDesc(2, &maybe), TYPE_E_ELEMENTNOTFOUND);

  // Room for the method name and its two parameters, which come back in that order.
  BSTR names[3] = {};
  std::uint32_t count = 0;
  ASSERT_EQ(more->GetNames(8, names, 3, &count), S_OK);
  std::vector<std::string> got;
  // The caller owns each returned string; wrapping it in UniqueBstr frees it once it has been
  // copied.
  for (std::uint32_t i = 0; i < count; ++i) got.push_back(UniqueBstr(names[i]).Utf8());
  EXPECT_THAT(got, ElementsAre("Maybe", "given", "optional"));
  // With room for one name only the method name is returned, and the count tells how many were
  // filled in, not how many exist.
  ASSERT_EQ(more->GetNames(8, names, 1, &count), S_OK);
  EXPECT_EQ(count, 1u);
  SysFreeString(names[0]);
  EXPECT_EQ(more->GetNames(99, names, 3, &count), TYPE_E_ELEMENTNOTFOUND);

  BSTR help = nullptr;
  // Null may be passed for the parts of the documentation that are not wanted.
  ASSERT_EQ(base->GetDocumentation(1, nullptr, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(UniqueBstr(help).Utf8(), "Paints it");
}

TEST(TypeInfo, EnumerationsClassesAndTheLibrary) {
  ITypeLib* library = Library();
  ITypeInfo* shade = nullptr;
  ASSERT_EQ(library->GetTypeInfo(0, &shade), S_OK);
  VARDESC* dark = nullptr;
  // Constants are indexed in the order of the description, so 1 is DARK, and its value 2 is held
  // in a VARIANT behind lpvarValue.
  ASSERT_EQ(shade->GetVarDesc(1, &dark), S_OK);
  EXPECT_EQ(dark->varkind, VAR_CONST);
  EXPECT_EQ(dark->lpvarValue->lVal, DARK);
  EXPECT_EQ(Name(shade, dark->memid), "DARK");
  shade->ReleaseVarDesc(dark);

  ITypeInfo* thing = PermanentTypeInfo(library, CLSID_Thing);
  ASSERT_NE(thing, nullptr);
  std::int32_t flags = 0;
  HREFTYPE ref = 0;
  // Implemented type 1 is IMore, which is the default interface but, unlike IEvents at 0, not a
  // source of events.
  ASSERT_EQ(thing->GetImplTypeFlags(1, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
  ASSERT_EQ(thing->GetRefTypeOfImplType(1, &ref), S_OK);
  EXPECT_EQ(Name(Referred(thing, ref)), "IMore");
  EXPECT_EQ(thing->GetRefTypeOfImplType(2, &ref), TYPE_E_ELEMENTNOTFOUND);
  // A class described without a factory cannot be created; nor can a non-class.
  void* created = nullptr;
  EXPECT_EQ(thing->CreateInstance(nullptr, IID_IUnknown, &created), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(shade->CreateInstance(nullptr, IID_IUnknown, &created), TYPE_E_WRONGTYPEKIND);
  ITypeLib* containing = nullptr;
  std::uint32_t index = 0;
  ASSERT_EQ(thing->GetContainingTypeLib(&containing, &index), S_OK);
  EXPECT_EQ(containing, library);
  // The index reported is the position in the library description, where the class is the fifth
  // entry.
  EXPECT_EQ(index, 4u);

  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, kLibrary);
  EXPECT_EQ(attr->wMajorVerNum, 2);
  EXPECT_EQ(attr->wMinorVerNum, 1);
  library->ReleaseTLibAttr(attr);
  ITypeInfo* none = nullptr;
  EXPECT_EQ(library->GetTypeInfoOfGuid(GUID_NULL, &none), S_OK);  // the enumeration has no GUID
  EXPECT_EQ(library->GetTypeInfoOfGuid(IID_IUnknown, &none), TYPE_E_ELEMENTNOTFOUND);
  // Five types occupy the indices 0 to 4, so 5 is the first invalid one.
  EXPECT_EQ(library->GetTypeInfo(5, &none), TYPE_E_ELEMENTNOTFOUND);
  BOOL found = 0;
  // IsName ignores case and covers members as well as types: "dark" matches an enumeration
  // constant and "paint" a method, while "Other" matches nothing.
  UniqueBstr dark_name("dark"), painted("paint"), other("Other");
  EXPECT_EQ(library->IsName(dark_name.get(), 0, &found), S_OK);
  EXPECT_EQ(found, 1);
  library->IsName(painted.get(), 0, &found);
  EXPECT_EQ(found, 1);
  library->IsName(other.get(), 0, &found);
  EXPECT_EQ(found, 0);
}

TEST(TypeInfo, ObjectsAnswerTheirTypeInfoAndCanBeCalledThroughIt) {
  ITypeInfo* more = PermanentTypeInfo(Library(), IID_IMore);
  Thing thing(more);
  std::uint32_t count = 0;
  ASSERT_EQ(thing.GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ITypeInfo* answered = nullptr;
  ASSERT_EQ(thing.GetTypeInfo(0, 1033, &answered), S_OK);
  EXPECT_EQ(answered, more);
  // An object has at most one type info, so index 1 is out of range. The out pointer still holds
  // the earlier answer at this point, and the next check shows that failure clears it.
  EXPECT_EQ(thing.GetTypeInfo(1, 1033, &answered), DISP_E_BADINDEX);
  EXPECT_EQ(answered, nullptr);

  // The name differs in case and belongs to the base interface, yet looking it up through IMore
  // still gives identifier 1.
  UniqueBstr paint("PAINT");
  OLECHAR* names[] = {paint.get()};
  MEMBERID id = 0;
  ASSERT_EQ(more->GetIDsOfNames(names, 1, &id), S_OK);
  EXPECT_EQ(id, 1);
  UniqueVariant shade(MakeI4Variant(DARK)), result;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Invoke takes the instance as an untyped pointer, so it must first be converted to the
  // interface the type info describes. No arguments are passed: the retval parameter of Name is
  // filled into the result instead.
  ASSERT_EQ(more->Invoke(static_cast<IMore*>(&thing), 7, DISPATCH_METHOD, &none, result.get(),
                         nullptr, nullptr),
            S_OK);
  EXPECT_EQ(VariantText(*result), "thing");
  UniqueVariant painted;
  // Paint's second parameter is out but not retval, so the caller supplies a VARIANT that refers
  // to its own storage and passes no result.
  VARIANT out = VariantReference(painted.get());
  VARIANT args[] = {out, *shade};  // reversed
  DISPPARAMS params{args, nullptr, 2, 0};
  ASSERT_EQ(more->Invoke(static_cast<IMore*>(&thing), 1, DISPATCH_METHOD, &params, nullptr,
                         nullptr, nullptr),
            S_OK);
  // The shade is the last element of the reversed array, so Paint receives 2 and writes 2 * 10
  // through the reference.
  EXPECT_EQ(painted->lVal, 20);

  Thing bare(nullptr);
  ASSERT_EQ(bare.GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(bare.GetTypeInfo(0, 1033, &answered), TYPE_E_ELEMENTNOTFOUND);
}

// What `comp` binds `name` to: "none", "function Type.Member" or
// "constant Type.Member = value"; the description is released as a caller does.
std::string Bound(ITypeComp* comp, const char* name, std::uint16_t flags) {
  UniqueBstr text(name);
  ITypeInfo* info = nullptr;
  // Starts as a kind that the switch does not handle, so a Bind that succeeds without setting it
  // is reported as unexpected.
  DESCKIND kind = DESCKIND_TYPECOMP;
  BINDPTR bound{};
  if (comp->Bind(text.get(), 0, flags, &info, &kind, &bound) != S_OK) return "failed";
  switch (kind) {
    case DESCKIND_NONE:
      // Finding nothing must leave both the type info and the description null; anything left over
      // gives a different text and fails the case.
      return info == nullptr && bound.lpfuncdesc == nullptr ? "none" : "none, with a result";
    case DESCKIND_FUNCDESC: {
      // The type info returned is that of the type declaring the member, which is why Paint bound
      // through IMore reads "IBase.Paint". The identifier is read before the description is
      // released.
      std::string found = "function " + Name(info) + "." + Name(info, bound.lpfuncdesc->memid);
      info->ReleaseFuncDesc(bound.lpfuncdesc);
      return found;
    }
    case DESCKIND_VARDESC: {
      std::string found = "constant " + Name(info) + "." + Name(info, bound.lpvardesc->memid) +
                          " = " + VariantText(*bound.lpvardesc->lpvarValue).value_or("?");
      info->ReleaseVarDesc(bound.lpvardesc);
      return found;
    }
    default:
      return "unexpected kind";
  }
}

TEST(TypeComp, BindsMembersByNameAndHowTheyAreUsed) {
  ITypeComp* more = nullptr;
  ITypeComp* shade = nullptr;
  ITypeComp* library = nullptr;
  ITypeComp* thing = nullptr;
  ASSERT_EQ(PermanentTypeInfo(Library(), IID_IMore)->GetTypeComp(&more), S_OK);
  ASSERT_EQ(PermanentTypeInfo(Library(), CLSID_Thing)->GetTypeComp(&thing), S_OK);
  ITypeInfo* shadeInfo = nullptr;
  ASSERT_EQ(Library()->GetTypeInfo(0, &shadeInfo), S_OK);
  ASSERT_EQ(shadeInfo->GetTypeComp(&shade), S_OK);
  ASSERT_EQ(Library()->GetTypeComp(&library), S_OK);
  // Flags of 0 accept any use, and case is ignored in names. A property put matches neither a
  // method nor a constant. The library's own binder finds enumeration constants but not interface
  // methods, and a class does not expose the members of its interfaces.
  struct Case {
    ITypeComp* comp;
    const char* name;
    std::uint16_t flags;
    const char* bound;
  } cases[] = {
      {more, "NAME", 0, "function IMore.Name"},
      {more, "paint", INVOKE_FUNC, "function IBase.Paint"},  // from the base interface
      {more, "Name", INVOKE_PROPERTYGET, "function IMore.Name"},  // a method read as a property
      {more, "Name", INVOKE_PROPERTYPUT, "none"},
      {more, "NoSuchMember", 0, "none"},
      {more, "given", 0, "none"},  // a parameter
      {more, "DARK", 0, "none"},   // a constant of the library, not of the interface
      {shade, "light", 0, "constant EShade.LIGHT = 1"},
      {shade, "LIGHT", INVOKE_PROPERTYPUT, "none"},
      {library, "dark", INVOKE_PROPERTYGET, "constant EShade.DARK = 2"},
      {library, "Paint", 0, "none"},
      {thing, "Name", 0, "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bound(c.comp, c.name, c.flags), c.bound) << c.name << " flags " << c.flags;
  }
  ITypeInfo* info = nullptr;
  DESCKIND kind;
  BINDPTR bound;
  // A null name is an error, unlike an unknown name, which succeeds with kind none. The out values
  // are not read afterwards.
  EXPECT_EQ(more->Bind(nullptr, 0, 0, &info, &kind, &bound), E_INVALIDARG);
}

TEST(TypeComp, BindTypeFindsTheLibrarysTypes) {
  ITypeComp* library = nullptr;
  ITypeComp* more = nullptr;
  ASSERT_EQ(Library()->GetTypeComp(&library), S_OK);
  ASSERT_EQ(PermanentTypeInfo(Library(), IID_IMore)->GetTypeComp(&more), S_OK);
  // Any binder made from the library can find its types, as "ESHADE" through IMore shows, and case
  // is ignored.
  struct Case {
    ITypeComp* comp;
    const char* name;
    const char* found;  // null: none
  } cases[] = {
      {library, "imore", "IMore"},
      {library, "Thing", "Thing"},
      {more, "ESHADE", "EShade"},
      {library, "ThingLib", nullptr},  // the library itself is not one of its types
      {library, "Paint", nullptr},
  };
  for (const Case& c : cases) {
    UniqueBstr name(c.name);
    ITypeInfo* info = PermanentTypeInfo(Library(), IID_IBase);  // overwritten
    // Set to a non-null value beforehand, so the null check below proves that BindType wrote to
    // it.
    ITypeComp* comp = library;
    // The call succeeds even when no type matches; only the null type info tells the caller.
    ASSERT_EQ(c.comp->BindType(name.get(), 0, &info, &comp), S_OK) << c.name;
    EXPECT_EQ(comp, nullptr);
    EXPECT_EQ(info == nullptr ? "none" : Name(info), c.found != nullptr ? c.found : "none")
        << c.name;
  }
}

TEST(TypeListing, ShowsTheLibraryAsIdl) {
  // The whole text is compared, so spacing, blank lines and the order of types count too. A change
  // to the library description or to the listing format needs a matching change here.
  EXPECT_EQ(ListTypeLibrary(Library()),
            "import \"oaidl.idl\";\n"
            "\n"
            "[uuid(11111111-0000-0000-0000-000000000001), version(2.1), lcid(1033), "
            "helpstring(\"Things -- Type Library\")]\n"
            "library ThingLib {\n"
            "    importlib(\"stdole2.tlb\");\n"
            "\n"
            "    typedef enum EShade {\n"
            "        LIGHT = 1,\n"
            "        DARK = 2\n"
            "    } EShade;\n"
            "\n"
            "    [uuid(11111111-0000-0000-0000-000000000002), helpstring(\"IBase Interface\"), dual]\n"
            "    interface IBase : IDispatch {\n"
            "        [id(0x00000001), helpstring(\"Paints it\")]\n"
            "        HRESULT Paint([in] EShade shade, [out] VARIANT* result);\n"
            "    };\n"
            "\n"
            "    [uuid(11111111-0000-0000-0000-000000000003), helpstring(\"IMore Interface\"), dual]\n"
            "    interface IMore : IBase {\n"
            "        [id(0x00000007)]\n"
            "        HRESULT Name([out, retval] BSTR* name);\n"
            "        [id(0x00000008)]\n"
            "        HRESULT Maybe([in] VARIANT given, [in, optional] VARIANT optional);\n"
            "    };\n"
            "\n"
            "    [uuid(11111111-0000-0000-0000-000000000004)]\n"
            "    dispinterface IEvents {\n"
            "        properties:\n"
            "        methods:\n"
            "    };\n"
            "\n"
            "    [uuid(11111111-0000-0000-0000-000000000005), helpstring(\"Thing Class\")]\n"
            "    coclass Thing {\n"
            "        [default, source] dispinterface IEvents;\n"
            "        [default] interface IMore;\n"
            "    };\n"
            "\n"
            "};\n");
}

}  // namespace
}  // namespace dovetail
