// The type library widl compiles from com/dovetail.idl, as oleaut32 reads it:
// the library, the class with its default interfaces and a method's
// dispatch identifier and parameters as the dispatch tables have them.
#include <gtest/gtest.h>

#include <string>

#include "platform/automation/bstr.h"

namespace dovetail {
namespace {

// With the default MEMBERID_NIL, GetDocumentation gives the name of the type itself instead of one
// of its members.
std::string Name(ITypeInfo* info, MEMBERID member = MEMBERID_NIL) {
  UniqueBstr name;
  info->GetDocumentation(member, name.Out(), nullptr, nullptr, nullptr);
  return name.Utf8();
}

TEST(CompiledTypeLibrary, OleautReadsTheLibraryTheClassAndTheMethods) {
  ITypeLib* library = nullptr;
  // REGKIND_NONE loads the library without registering it, so the test leaves the registry alone.
  ASSERT_EQ(LoadTypeLibEx(OleText(u"" DOVETAIL_TYPE_LIBRARY), REGKIND_NONE, &library), S_OK);
  UniqueBstr libraryName, help;
  // Index -1 asks for the documentation of the library itself, not of one of its types.
  library->GetDocumentation(-1, libraryName.Out(), help.Out(), nullptr, nullptr);
  EXPECT_EQ(libraryName.Utf8(), "DovetailLib");
  EXPECT_EQ(help.Utf8(), "Brenlow Dovetail -- Type Library");

  UniqueBstr wanted("SourceControl");
  ITypeInfo* found[1] = {nullptr};
  MEMBERID ids[1];
  // FindName reads count as the room in the arrays and writes back how many matches it found.
  USHORT count = 1;
  ASSERT_EQ(library->FindName(wanted.get(), 0, found, ids, &count), S_OK);
  ASSERT_EQ(count, 1);
  ITypeInfo* coclass = found[0];
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  std::string defaults;
  // Collects just the interfaces marked as default, in the order the class lists them; the
  // expected text below depends on that order.
  for (UINT i = 0; i < attr->cImplTypes; ++i) {
    INT flags = 0;
    HREFTYPE ref;
    ITypeInfo* face = nullptr;
    coclass->GetImplTypeFlags(i, &flags);
    if ((flags & IMPLTYPEFLAG_FDEFAULT) == 0) continue;
    ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, &face), S_OK);
    defaults += Name(face) + ((flags & IMPLTYPEFLAG_FSOURCE) ? " (source);" : ";");
    face->Release();
  }
  // The attributes belong to the type info that gave them out and must go back to it; attr is
  // invalid afterwards.
  coclass->ReleaseTypeAttr(attr);
  EXPECT_EQ(defaults, "_ISourceControlEvents (source);ISourceControl3;");

  // Init is dispatch identifier 1 with the parameter names of its table.
  ITypeInfo* faceInfo = nullptr;
  UniqueBstr faceName("ISourceControl");
  // The first search overwrote count, so the room is stated again. found is reused too, which is
  // why coclass keeps its own pointer.
  count = 1;
  ASSERT_EQ(library->FindName(faceName.get(), 0, found, ids, &count), S_OK);
  faceInfo = found[0];
  DISPID init = 0;
  // Type library lookups ignore case, so "init" finds Init.
  UniqueBstr method("init");
  OLECHAR* names[] = {method.get()};
  EXPECT_EQ(faceInfo->GetIDsOfNames(names, 1, &init), S_OK);
  EXPECT_EQ(init, 1);
  // GetNames puts the method's own name first, so three slots hold Init and its two parameters.
  BSTR params[3] = {};
  UINT got = 0;
  ASSERT_EQ(faceInfo->GetNames(init, params, 3, &got), S_OK);
  ASSERT_EQ(got, 3u);
  EXPECT_EQ(Utf8FromBstr(params[1]), "ETransactionMode");
  EXPECT_EQ(Utf8FromBstr(params[2]), "bstrServerURL");
  // The caller owns the returned strings, the method's name included.
  for (UINT i = 0; i < got; ++i) SysFreeString(params[i]);
  faceInfo->Release();
  coclass->Release();
  library->Release();
}

}  // namespace
}  // namespace dovetail
