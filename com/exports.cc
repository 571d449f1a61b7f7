// The entry points of the component's shared library.
#include <dlfcn.h>

#include "com/class_factory.h"
#include "com/registration.h"
#include "core/interfaces.h"
#include "core/source_control.h"

using namespace dovetail;

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return SourceControlFactory().GetClassObject(clsid, CLSID_SourceControl, riid, object);
}

HRESULT DllCanUnloadNow() {
  return SourceControlFactory().locks() == 0 && SourceControl::LiveObjects() == 0 ? S_OK : S_FALSE;
}

HRESULT DllRegisterServer() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) == 0 ||
      info.dli_fname == nullptr) {
    return E_FAIL;
  }
  char resolved[4096];
  if (realpath(info.dli_fname, resolved) == nullptr) return E_FAIL;
  return RegisterSourceControl(Registry::Default(), resolved);
}

HRESULT DllUnregisterServer() { return UnregisterSourceControl(Registry::Default()); }

// Lets the host that loaded the component show its own user interface.
void DovetailInstallUserInterface(UserInterface* ui) { InstallUserInterface(ui); }

}  // extern "C"
