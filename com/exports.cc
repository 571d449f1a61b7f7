// The entry points of the component's shared library. DllRegisterServer and
// DllUnregisterServer register for the current user; DllInstall with the
// command line "machine" (or "user") chooses the scope.
#include <dlfcn.h>
#include <stdlib.h>

#include <optional>

#include "com/class_factory.h"
#include "com/registration.h"
#include "com/satellite_texts.h"
#include "core/interfaces.h"
#include "com/source_control.h"

using namespace dovetail;

namespace {

// The resolved path of this library, as the registration names it.
std::optional<std::string> OwnPath() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&OwnPath), &info) == 0 || info.dli_fname == nullptr) {
    return std::nullopt;
  }
  char* resolved = realpath(info.dli_fname, nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string path(resolved);
  free(resolved);
  return path;
}

// Loading the library puts the satellite file's texts in place, once per process.
// When that fails the component's own texts stay.
__attribute__((constructor)) void LoadComponent() {
  CatchAtBoundary([] {
    UseSatelliteTexts();
    return S_OK;
  });
}

HRESULT Register(RegistrationScope scope) {
  std::optional<std::string> path = OwnPath();
  if (!path) return E_FAIL;
  return RegisterSourceControl(Registry::Default(), scope, *path);
}

}  // namespace

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return SourceControlFactory().GetClassObject(clsid, CLSID_SourceControl, riid, object);
}

HRESULT DllCanUnloadNow() {
  return SourceControlFactory().locks() == 0 && SourceControl::LiveObjects() == 0 ? S_OK : S_FALSE;
}

// Registration allocates; nothing it throws may leave the library.
HRESULT DllRegisterServer() {
  return CatchAtBoundary([] { return Register(RegistrationScope::kUser); });
}

HRESULT DllUnregisterServer() {
  return CatchAtBoundary(
      [] { return UnregisterSourceControl(Registry::Default(), RegistrationScope::kUser); });
}

HRESULT DllInstall(BOOL install, const OLECHAR* cmdLine) {
  return CatchAtBoundary([&] {
    std::string scopeName = cmdLine != nullptr ? Utf8FromUtf16(cmdLine) : std::string();
    RegistrationScope scope;
    if (scopeName.empty() || scopeName == "user") {
      scope = RegistrationScope::kUser;
    } else if (scopeName == "machine") {
      scope = RegistrationScope::kMachine;
    } else {
      return E_INVALIDARG;
    }
    return install ? Register(scope) : UnregisterSourceControl(Registry::Default(), scope);
  });
}

// Lets the host that loaded the component show its own user interface.
void DovetailInstallUserInterface(UserInterface* ui) { InstallUserInterface(ui); }

}  // extern "C"
