// The component as a caller meets it: registered in a classes root, loaded by
// its ProgID, driven by name through IDispatch.
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <thread>

#include <gmock/gmock.h>

#include "com/registration.h"
#include "core/interfaces.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/dispatch.h"
#include "platform/files.h"
#include "platform/registry/registry.h"
#include "testing/scratch.h"
#include "transfer/transfer_client.h"
#include "testing/refusing_port.h"

namespace dovetail {
namespace {

// Gives each test a registry of its own in a scratch folder, so that nothing registered here
// reaches the real one or another test.
class Component : public ::testing::Test {
 protected:

  // Registers the built library the way its own DllRegisterServer does.
  void Register() {
    // The handle is left open, so the library stays loaded for the rest of the process.
    // UnloadsOnlyWhenNothingIsAlive relies on this.
    void* library = dlopen(DOVETAIL_COMPONENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    // The transfer client is a class of a separate library, so its server path is written by hand.
    // DllRegisterServer above covers just the component.
    std::string key = "CLSID\\" + FormatGuid(CLSID_TransferClient) + "\\InprocServer32";
    ASSERT_TRUE(registry.WriteText(HKEY_CLASSES_ROOT, key, "", DOVETAIL_TRANSFER_LIBRARY));
  }

  // Members are built in the order of declaration: folder, registryFolder and registry all depend
  // on scratch, so it has to stay first.
  ScratchFolder scratch;
  const std::string folder = scratch.path();
  // The loaded library finds its registry through this variable, which makes its writes visible to
  // the registry member below.
  ScopedEnvironment registryFolder{"DOVETAIL_REGISTRY_DIR", folder};
  Registry registry = Registry::InFolder(folder);
};

// The registry file of `scope`'s classes, as text.
std::string ClassesFileText(const Registry& registry, RegistrationScope scope) {
  std::string text;
  ReadWholeFile(registry.RootFile(scope == RegistrationScope::kMachine ? HKEY_LOCAL_MACHINE
                                                                       : HKEY_CLASSES_ROOT),
                &text);
  return text;
}

// Runs the same checks for a registration per user and per machine: add, read back, remove, and
// look for leftovers.
TEST_F(Component, RegistersAndUnregistersInEitherScope) {
  void* library = dlopen(DOVETAIL_COMPONENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto install = reinterpret_cast<HRESULT (*)(BOOL, const OLECHAR*)>(dlsym(library, "DllInstall"));
  auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
  auto unreg = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllUnregisterServer"));
  ASSERT_NE(install, nullptr);
  ASSERT_NE(reg, nullptr);
  ASSERT_NE(unreg, nullptr);
  const std::string clsid = FormatGuid(CLSID_SourceControl);
  const std::string libid = FormatGuid(LIBID_DovetailLib);
  // The registration is expected to hold the resolved path, so the path from the build is made
  // canonical before comparing.
  const std::string path = std::filesystem::canonical(DOVETAIL_COMPONENT_LIBRARY).string();
  struct Case {
    RegistrationScope scope;
    std::function<HRESULT()> add, remove;
  };
  // DllRegisterServer registers for the user; the machine scope is reached through DllInstall,
  // where 1 adds and 0 removes.
  const Case cases[] = {
      {RegistrationScope::kUser, reg, unreg},
      {RegistrationScope::kMachine, [&] { return install(1, u"machine"); },
       [&] { return install(0, u"machine"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope == RegistrationScope::kUser ? "user" : "machine");
    // A foreign class that is present before registration. It must survive the removal, which
    // shows that unregistering deletes its own keys and not the whole CLSID branch.
    ASSERT_TRUE(registry.CreateKey(HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-000000000001}"));
    ASSERT_EQ(c.add(), S_OK);
    // Both scopes are read through the classes root.
    const std::pair<std::string, std::string> expected[] = {
        {"Dovetail.SourceControl.1", "SourceControl Class"},
        {"Dovetail.SourceControl.1\\CLSID", clsid},
        {"Dovetail.SourceControl", "SourceControl Class"},
        {"Dovetail.SourceControl\\CLSID", clsid},
        {"Dovetail.SourceControl\\CurVer", "Dovetail.SourceControl.1"},
        {"CLSID\\" + clsid, "SourceControl Class"},
        {"CLSID\\" + clsid + "\\ProgID", "Dovetail.SourceControl.1"},
        {"CLSID\\" + clsid + "\\VersionIndependentProgID", "Dovetail.SourceControl"},
        {"CLSID\\" + clsid + "\\InprocServer32", path},
        {"CLSID\\" + clsid + "\\TypeLib", libid},
        {"TypeLib\\" + libid + "\\1.0", "Brenlow Dovetail -- Type Library"},
        {"Interface\\" + FormatGuid(IID_ISourceControl3), "ISourceControl3"},
    };
    for (const auto& [key, value] : expected) {
      EXPECT_EQ(registry.ReadText(HKEY_CLASSES_ROOT, key), value) << key;
    }
    EXPECT_EQ(registry.ReadText(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32",
                                "ThreadingModel"),
              "Apartment");
    EXPECT_TRUE(registry.KeyExists(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\Programmable"));
    // The classes root shows both scopes, so the reads above cannot tell where the entries went.
    // The raw file of the scope can.
    EXPECT_NE(ClassesFileText(registry, c.scope).find(clsid), std::string::npos);
    CLSID found;
    EXPECT_EQ(CLSIDFromProgID(registry, "Dovetail.SourceControl", &found), S_OK);

    ASSERT_EQ(c.remove(), S_OK);
    std::string left = ClassesFileText(registry, c.scope);
    // Searching the file's text for the names and ids finds leftovers under any key, including
    // ones that the table above does not list.
    for (const std::string& ours : {std::string("Dovetail"), clsid, libid,
                                    FormatGuid(IID_ISourceControl), FormatGuid(IID_IServerAction),
                                    FormatGuid(DIID__ISourceControlEvents)}) {
      EXPECT_EQ(left.find(ours), std::string::npos) << ours << " in\n" << left;
    }
    EXPECT_TRUE(registry.KeyExists(HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-000000000001}"));
    EXPECT_EQ(CLSIDFromProgID(registry, "Dovetail.SourceControl", &found), REGDB_E_CLASSNOTREG);
  }
  // A scope name that DllInstall does not know is refused.
  EXPECT_EQ(install(1, u"everyone"), E_INVALIDARG);
}

// With both scopes registered the user's entry wins, and removing it uncovers the machine's entry,
// which must still be intact. The paths are plain text here; neither library is loaded.
TEST_F(Component, UserRegistrationShadowsTheMachines) {
  ASSERT_EQ(RegisterSourceControl(registry, RegistrationScope::kMachine, "/usr/lib/libdovetail.so"),
            S_OK);
  ASSERT_EQ(RegisterSourceControl(registry, RegistrationScope::kUser, "/home/u/libdovetail.so"),
            S_OK);
  const std::string server = "CLSID\\" + FormatGuid(CLSID_SourceControl) + "\\InprocServer32";
  EXPECT_EQ(registry.ReadText(HKEY_CLASSES_ROOT, server), "/home/u/libdovetail.so");
  ASSERT_EQ(UnregisterSourceControl(registry, RegistrationScope::kUser), S_OK);
  EXPECT_EQ(registry.ReadText(HKEY_CLASSES_ROOT, server), "/usr/lib/libdovetail.so");
}

TEST_F(Component, CreatedByProgIdAndDrivenByName) {
  Register();
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(registry, "Dovetail.SourceControl", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_SourceControl);
  ComPtr<IDispatch> object;
  ASSERT_EQ(CoCreateInstance(registry, clsid, nullptr, IID_IDispatch, object.OutVoid()), S_OK);

  UniqueVariant mode(MakeI4Variant(HEADLESS)), number(MakeI4Variant(5));
  // A number in place of the address makes Init fail, yet the object stays usable, as the next
  // call shows.
  EXPECT_EQ(InvokeByName(object.get(), "Init", {*mode, *number}, nullptr), E_FAIL);
  EXPECT_EQ(InvokeByName(object.get(), "begingroup", {}, nullptr), S_OK);

  // The path goes in and comes out through the same variable: "/Main/docs/a.prt" is split into the
  // server "main", in lower case, and the remaining path "/docs/a.prt".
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
  // The references point at errNumber and errText, so the same list serves all the calls and each
  // successful one overwrites the two variables.
  std::vector<VARIANT> outs = {VariantReference(errNumber.get()), VariantReference(errText.get())};
  EXPECT_EQ(InvokeByName(object.get(), "GetLastError", outs, nullptr), S_OK);
  EXPECT_EQ(errNumber->lVal, 12029);
  EXPECT_NE(Utf8FromBstr(errText->bstrVal).find("http://127.0.0.1:"), std::string::npos);
  ComPtr<IDispatch> action;
  // Both interfaces read one error list. The first read took the http entry, this one gets the
  // https entry, and a third read finds the list used up and returns S_FALSE.
  ASSERT_EQ(object->QueryInterface(IID_IServerAction, action.OutVoid()), S_OK);
  EXPECT_EQ(InvokeByName(action.get(), "GetLastError", outs, nullptr), S_OK);
  EXPECT_NE(Utf8FromBstr(errText->bstrVal).find("https://127.0.0.1:"), std::string::npos);
  EXPECT_EQ(InvokeByName(action.get(), "GetLastError", outs, nullptr), S_FALSE);
  EXPECT_EQ(InvokeByName(object.get(), "NoSuchMethod", {}, nullptr), DISP_E_UNKNOWNNAME);
}

// The scratch registry starts empty, and both the creation by class id and the lookup by ProgID
// must report that plainly.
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
  // Opening the library again gives the copy that Register loaded, with the same counters, and
  // adds one more reference to it.
  void* library = dlopen(DOVETAIL_COMPONENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllCanUnloadNow"));
  auto getClass = reinterpret_cast<DllGetClassObjectFunction>(dlsym(library, "DllGetClassObject"));
  ASSERT_NE(canUnload, nullptr);
  ASSERT_NE(getClass, nullptr);
  ComPtr<IClassFactory> factory;
  // IID_IUnknown is not a class id that the library serves, so no factory is handed out.
  EXPECT_EQ(getClass(IID_IUnknown, IID_IClassFactory, factory.OutVoid()),
            CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(getClass(CLSID_SourceControl, IID_IClassFactory, factory.OutVoid()), S_OK);
  // The test holds the factory at this point, so a held factory alone does not keep the library
  // loaded. Objects and server locks do.
  EXPECT_EQ(canUnload(), S_OK);
  ComPtr<IUnknown> object;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.OutVoid()), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  // With the object gone, the lock taken next is the single thing that keeps the answer at
  // S_FALSE.
  object.Reset();
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(canUnload(), S_OK);

  // Objects and locks taken and given back on many threads at once leave
  // both counters at exactly zero.
  std::vector<std::thread> threads;
  // Eight threads with 2000 rounds make 16000 locks and as many objects. A counter that lost one
  // update would leave the final answer wrong.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        ComPtr<IUnknown> one;
        factory->LockServer(1);
        if (SUCCEEDED(factory->CreateInstance(nullptr, IID_IUnknown, one.OutVoid()))) one.Reset();
        factory->LockServer(0);
      }
    });
  }
  // All threads must have finished before the counters are read.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(canUnload(), S_OK);
  // Gives back this test's reference only. The factory pointer is released after this line, at the
  // end of the scope, and needs the library's code, which the handle left open by Register keeps
  // loaded.
  dlclose(library);
}

}  // namespace
}  // namespace dovetail
