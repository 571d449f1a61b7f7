#include "com/type_library.h"

#include <gmock/gmock.h>

#include "core/interfaces.h"
#include "core/source_control.h"
#include "platform/automation/type_listing.h"
#include "testing/session_fixture.h"

namespace dovetail {
namespace {

using ::testing::HasSubstr;

class TypeLibraryTest : public SessionFixture {};

// The GUID of the type information an interface pointer answers with.
GUID AnsweredType(IDispatch* face) {
  std::uint32_t count = 0;
  EXPECT_EQ(face->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<ITypeInfo> info;
  if (FAILED(face->GetTypeInfo(0, 1033, info.Out()))) return GUID_NULL;
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return GUID_NULL;
  GUID guid = attr->guid;
  info->ReleaseTypeAttr(attr);
  return guid;
}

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
    EXPECT_THAT(idl, HasSubstr("helpstring(\"" + std::string(doc) + "\")")) << doc;
  }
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
  EXPECT_THAT(idl, HasSubstr("        NO_PROGRESS_BARS = 8\n    } EModes;"));
}

}  // namespace
}  // namespace dovetail
