/*
 * Checks the type library through its COM interfaces: the text it lists as, its lookup by name,
 * the type information that a live object's dispatch pointers answer with, and the creation of an
 * object from the class's type information. Two helpers turn COM out-values into a GUID or into
 * strings, so that tables of cases can be compared directly. Expected names, order and spelling
 * are written out literally, so a change to the library's contents must be matched here.
 */
#include "com/type_library.h"

#include <gmock/gmock.h>

#include "core/interfaces.h"
#include "com/source_control.h"
#include "platform/automation/type_listing.h"
#include "testing/scratch.h"
#include "testing/session_fixture.h"

namespace dovetail {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

class TypeLibraryTest : public SessionFixture {};

// The GUID of the type information an interface pointer answers with.
GUID AnsweredType(IDispatch* face) {
  std::uint32_t count = 0;
  EXPECT_EQ(face->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<ITypeInfo> info;
  // 1033 is the lcid the library is listed with. A failure yields GUID_NULL, which equals none of
  // the expected interfaces, so the calling test fails too.
  if (FAILED(face->GetTypeInfo(0, 1033, info.Out()))) return GUID_NULL;
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return GUID_NULL;
  // The attributes are only borrowed until ReleaseTypeAttr, so the GUID is copied out first.
  GUID guid = attr->guid;
  info->ReleaseTypeAttr(attr);
  return guid;
}

// Pointers asked for as IDispatch or ISourceControl are both described as ISourceControl3, the
// default interface of the class; the other two are described as themselves.
TEST_F(TypeLibraryTest, EachDispatchPointerAnswersItsOwnInterface) {
  struct Case {
    const IID* asked;
    const IID* described;
  } cases[] = {
      {&IID_IDispatch, &IID_ISourceControl3},
      {&IID_ISourceControl, &IID_ISourceControl3},
      {&IID_ISourceControl2, &IID_ISourceControl2},
      {&IID_IServerAction, &IID_IServerAction},
  };
  for (const Case& c : cases) {
    ComPtr<IDispatch> face;
    ASSERT_EQ(object->QueryInterface(*c.asked, face.OutVoid()), S_OK);
    EXPECT_EQ(AnsweredType(face.get()), *c.described) << FormatGuid(*c.asked);
  }
}

TEST(TypeLibrary, ListsTheLibraryItsInterfacesAndTheClass) {
  std::string idl = ListTypeLibrary(DovetailTypeLibrary());
  EXPECT_THAT(idl, HasSubstr("version(1.0), lcid(1033), "
                             "helpstring(\"Brenlow Dovetail -- Type Library\")]\n"
                             "library DovetailLib {\n"));
  for (const char* doc : {"SourceControl Class", "ISourceControl Interface",
                          "IServerAction Interface", "ISourceControl2 Interface",
                          "ISourceControl3 Interface", "_ISourceControlEvents Interface",
                          "ILinkManagement"}) {
    // The closing quote makes this match the whole help string: ILinkManagement must stand without
    // the " Interface" that the other interfaces carry.
    EXPECT_THAT(idl, HasSubstr("helpstring(\"" + std::string(doc) + "\")")) << doc;
  }
  // One contiguous match, so the order of the interfaces and the place of both default marks count
  // as well.
  EXPECT_THAT(idl, HasSubstr("    coclass SourceControl {\n"
                             "        interface ISourceControl;\n"
                             "        [default, source] dispinterface _ISourceControlEvents;\n"
                             "        interface IServerAction;\n"
                             "        interface ISourceControl2;\n"
                             "        interface ILinkManagement;\n"
                             "        [default] interface ISourceControl3;\n"));
  EXPECT_THAT(idl, HasSubstr("interface ISourceControl3 : ILinkManagement {\n"));
  EXPECT_THAT(idl, HasSubstr("[id(0x00000001)]\n        HRESULT Init([in] EModes ETransactionMode, "
                             "[in] VARIANT bstrServerURL);\n"));
  EXPECT_THAT(idl, HasSubstr("[id(0x0000006b), helpstring(\"Retrieves the link for a file\")]\n"));
  EXPECT_THAT(idl, HasSubstr("HRESULT CHECKIN([in] VARIANT bstrLocalFile, [in] VARIANT "
                             "bstrServerFile, [in] VARIANT bstrGUID, [in] EUploadOptions eOptions, "
                             "[in] VARIANT bstrVersion, [in, optional] VARIANT bstrComment);"));
  // The closing brace in the match also pins this as the last enumerator.
  EXPECT_THAT(idl, HasSubstr("        NO_PROGRESS_BARS = 8\n    } EModes;"));
}


// What FindName reports, as "Type" for a type's own name and "Type.Member".
std::vector<std::string> FoundNames(const char* name, std::uint16_t limit) {
  ITypeInfo* infos[8] = {};
  MEMBERID ids[8] = {};
  UniqueBstr text(name);
  // Holds the room in the arrays on the way in and the number of matches on the way out, so
  // `limit` must not exceed 8.
  std::uint16_t count = limit;
  EXPECT_EQ(DovetailTypeLibrary()->FindName(text.get(), 0, infos, ids, &count), S_OK);
  std::vector<std::string> found;
  for (std::uint16_t i = 0; i < count; ++i) {
    BSTR typeName = nullptr;
    BSTR memberName = nullptr;
    infos[i]->GetDocumentation(MEMBERID_NIL, &typeName, nullptr, nullptr, nullptr);
    std::string entry = UniqueBstr(typeName).Utf8();
    // MEMBERID_NIL marks a match on the type's own name; any other id is a member of infos[i], so
    // "checkin" gives "EUploadOptions" and then ".CHECKIN".
    if (ids[i] != MEMBERID_NIL) {
      infos[i]->GetDocumentation(ids[i], &memberName, nullptr, nullptr, nullptr);
      entry += "." + UniqueBstr(memberName).Utf8();
    }
    found.push_back(entry);
  }
  return found;
}

// The order of matches is compared too: with room for one, "checkin" keeps only the enumerator,
// the first of its two matches. Finding nothing, or having no room, is still S_OK with a count of
// 0.
TEST(TypeLibrary, FindNameFindsTypesAndMembersWithoutRegardToCase) {
  struct Case {
    const char* name;
    std::uint16_t limit;
    std::vector<std::string> found;
  } cases[] = {
      {"isourcecontrol3", 8, {"ISourceControl3"}},
      {"sourcecontrol", 8, {"SourceControl"}},
      {"GETLASTERROR", 8, {"ISourceControl.GetLastError", "IServerAction.GetLastError"}},
      {"checkin", 8, {"EUploadOptions.CHECKIN", "ISourceControl.CHECKIN"}},
      {"checkin", 1, {"EUploadOptions.CHECKIN"}},
      {"checkin", 0, {}},
      {"NoSuchName", 8, {}},
      {"bstrLocalFile", 8, {}},  // a parameter is not a member
  };
  for (const Case& c : cases) {
    EXPECT_THAT(FoundNames(c.name, c.limit), ElementsAreArray(c.found))
        << c.name << " limit " << c.limit;
  }
  std::uint16_t count = 1;
  EXPECT_EQ(DovetailTypeLibrary()->FindName(nullptr, 0, nullptr, nullptr, &count), E_INVALIDARG);
}

TEST(TypeLibrary, TheClassTypeCreatesAWorkingObject) {
  ScratchFolder scratch;
  // Must be set before the object is created; declared after the folder, it is destroyed before
  // it.
  ScopedEnvironment registryFolder{"DOVETAIL_REGISTRY_DIR", scratch.path()};
  ITypeInfo* coclass = DovetailTypeInfo(CLSID_SourceControl);
  ASSERT_NE(coclass, nullptr);
  // Counts are compared with this starting value, so objects already alive in the process do not
  // matter.
  long before = SourceControl::LiveObjects();
  ComPtr<IDispatch> object;
  ASSERT_EQ(coclass->CreateInstance(nullptr, IID_IDispatch, object.OutVoid()), S_OK);
  EXPECT_EQ(SourceControl::LiveObjects(), before + 1);
  UniqueVariant number, text;
  // S_FALSE is a success code, so the exact value is compared. Both out-values are passed by
  // reference.
  EXPECT_EQ(InvokeByName(object.get(), "GetLastError",
                         {VariantReference(number.get()), VariantReference(text.get())}, nullptr),
            S_FALSE);  // a new object has recorded nothing
  object.Reset();
  EXPECT_EQ(SourceControl::LiveObjects(), before);

  struct Refused {
    ITypeInfo* type;
    IUnknown* outer;
    const IID* asked;
    HRESULT result;
  } refused[] = {
      {coclass, coclass, &IID_IDispatch, CLASS_E_NOAGGREGATION},  // any outer unknown
      {coclass, nullptr, &IID_ITypeInfo, E_NOINTERFACE},
      {DovetailTypeInfo(IID_ISourceControl), nullptr, &IID_IDispatch, TYPE_E_WRONGTYPEKIND},
  };
  for (const Refused& r : refused) {
    // Starts non-null, pointing at itself, so the check for null below proves that a refused call
    // cleared it.
    void* created = &created;
    EXPECT_EQ(r.type->CreateInstance(r.outer, *r.asked, &created), r.result) << HresultName(r.result);
    EXPECT_EQ(created, nullptr);
  }
  // Catches an object that was built before the refusal and then leaked.
  EXPECT_EQ(SourceControl::LiveObjects(), before);
}

}  // namespace
}  // namespace dovetail
