// The component as a caller meets it: registered in a classes root, loaded by
// its ProgID, driven by name through IDispatch.
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>

#include <gmock/gmock.h>

#include "com/registration.h"
#include "core/interfaces.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/dispatch.h"
#include "platform/registry/registry.h"
#include "testing/scratch.h"
#include "transfer/transfer_client.h"
#include "testing/refusing_port.h"

namespace dovetail {
namespace {

class Component : public ::testing::Test {
 protected:

  // Registers the built library the way its own DllRegisterServer does.
  void Register() {
    void* library = dlopen(DOVETAIL_COMPONENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    std::string key = "CLSID\\" + FormatGuid(CLSID_TransferClient) + "\\InprocServer32";
    ASSERT_TRUE(registry.WriteText(HKEY_CLASSES_ROOT, key, "", DOVETAIL_TRANSFER_LIBRARY));
  }

  ScratchFolder scratch;
  const std::string folder = scratch.path();
  ScopedEnvironment registryFolder{"DOVETAIL_REGISTRY_DIR", folder};
  Registry registry = Registry::InFolder(folder);
};

TEST_F(Component, RegistrationWritesTheClassesRoot) {
  Register();
  std::string clsid = FormatGuid(CLSID_SourceControl);
  EXPECT_EQ(registry.ReadText(HKEY_CLASSES_ROOT, "Dovetail.SourceControl\\CLSID"), clsid);
  EXPECT_EQ(registry.ReadText(HKEY_CLASSES_ROOT, "Dovetail.SourceControl\\CurVer"),
            "Dovetail.SourceControl.1");
  EXPECT_EQ(registry.ReadText(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32",
                              "ThreadingModel"),
            "Apartment");
  EXPECT_EQ(registry.ReadText(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32"),
            std::filesystem::canonical(DOVETAIL_COMPONENT_LIBRARY).string());
  EXPECT_TRUE(registry.KeyExists(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\Programmable"));
  ASSERT_EQ(UnregisterSourceControl(registry), S_OK);
  EXPECT_FALSE(registry.KeyExists(HKEY_CLASSES_ROOT, "Dovetail.SourceControl"));
  EXPECT_FALSE(registry.KeyExists(HKEY_CLASSES_ROOT, "Dovetail.SourceControl.1"));
  EXPECT_TRUE(registry.KeyExists(HKEY_CLASSES_ROOT, "CLSID"));
}

TEST_F(Component, CreatedByProgIdAndDrivenByName) {
  Register();
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(registry, "Dovetail.SourceControl", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_SourceControl);
  ComPtr<IDispatch> object;
  ASSERT_EQ(CoCreateInstance(registry, clsid, nullptr, IID_IDispatch, object.OutVoid()), S_OK);

  UniqueVariant mode(MakeI4Variant(HEADLESS)), number(MakeI4Variant(5));
  EXPECT_EQ(InvokeByName(object.get(), "Init", {*mode, *number}, nullptr), E_FAIL);
  EXPECT_EQ(InvokeByName(object.get(), "begingroup", {}, nullptr), S_OK);

  UniqueVariant server, codeDir, path(MakeBstrVariant("/Main/docs/a.prt"));
  EXPECT_EQ(InvokeByName(object.get(), "GetConnectionURL", {VariantReference(server.get()), VariantReference(codeDir.get()), VariantReference(path.get())},
                 nullptr),
            S_OK);
  EXPECT_EQ(Utf8FromBstr(server->bstrVal), "://main");  // no Init, so no scheme
  EXPECT_EQ(Utf8FromBstr(codeDir->bstrVal), "/SILTMARSH");
  EXPECT_EQ(Utf8FromBstr(path->bstrVal), "/docs/a.prt");

  // Both configuration requests fail at a port nothing listens on: two entries,
  // read one through each interface.
  RefusingPort port;
  UniqueVariant url(MakeBstrVariant(port.Url() + "/x"));
  EXPECT_EQ(InvokeByName(object.get(), "Init", {*mode, *url}, nullptr), E_FAIL);
  UniqueVariant errNumber, errText;
  std::vector<VARIANT> outs = {VariantReference(errNumber.get()), VariantReference(errText.get())};
  EXPECT_EQ(InvokeByName(object.get(), "GetLastError", outs, nullptr), S_OK);
  EXPECT_EQ(errNumber->lVal, 12029);
  EXPECT_NE(Utf8FromBstr(errText->bstrVal).find("http://127.0.0.1:"), std::string::npos);
  ComPtr<IDispatch> action;
  ASSERT_EQ(object->QueryInterface(IID_IServerAction, action.OutVoid()), S_OK);
  EXPECT_EQ(InvokeByName(action.get(), "GetLastError", outs, nullptr), S_OK);
  EXPECT_NE(Utf8FromBstr(errText->bstrVal).find("https://127.0.0.1:"), std::string::npos);
  EXPECT_EQ(InvokeByName(action.get(), "GetLastError", outs, nullptr), S_FALSE);
  EXPECT_EQ(InvokeByName(object.get(), "NoSuchMethod", {}, nullptr), DISP_E_UNKNOWNNAME);
}

TEST_F(Component, NotRegisteredIsARealState) {
  ComPtr<IDispatch> object;
  EXPECT_EQ(CoCreateInstance(registry, CLSID_SourceControl, nullptr, IID_IDispatch,
                             object.OutVoid()),
            REGDB_E_CLASSNOTREG);
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(registry, "Dovetail.SourceControl", &clsid), REGDB_E_CLASSNOTREG);
}

TEST_F(Component, UnloadsOnlyWhenNothingIsAlive) {
  Register();
  void* library = dlopen(DOVETAIL_COMPONENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllCanUnloadNow"));
  auto getClass = reinterpret_cast<DllGetClassObjectFunction>(dlsym(library, "DllGetClassObject"));
  ASSERT_NE(canUnload, nullptr);
  ASSERT_NE(getClass, nullptr);
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(getClass(IID_IUnknown, IID_IClassFactory, factory.OutVoid()),
            CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(getClass(CLSID_SourceControl, IID_IClassFactory, factory.OutVoid()), S_OK);
  EXPECT_EQ(canUnload(), S_OK);
  ComPtr<IUnknown> object;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.OutVoid()), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  object.Reset();
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(canUnload(), S_OK);
  dlclose(library);
}

}  // namespace
}  // namespace dovetail
