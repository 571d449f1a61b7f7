#include "com/registration.h"

#include "core/interfaces.h"

namespace dovetail {

namespace {

constexpr const char* kDescription = "SourceControl Class";
constexpr const char* kProgId = "Dovetail.SourceControl.1";
constexpr const char* kIndependentProgId = "Dovetail.SourceControl";

}  // namespace

HRESULT RegisterSourceControl(const Registry& registry, const std::string& libraryPath) {
  const std::string clsid = FormatGuid(CLSID_SourceControl);
  const std::string classKey = "CLSID\\" + clsid;
  bool ok = registry.WriteText(HKEY_CLASSES_ROOT, kProgId, "", kDescription) &&
            registry.WriteText(HKEY_CLASSES_ROOT, std::string(kProgId) + "\\CLSID", "", clsid) &&
            registry.WriteText(HKEY_CLASSES_ROOT, kIndependentProgId, "", kDescription) &&
            registry.WriteText(HKEY_CLASSES_ROOT, std::string(kIndependentProgId) + "\\CLSID", "",
                               clsid) &&
            registry.WriteText(HKEY_CLASSES_ROOT, std::string(kIndependentProgId) + "\\CurVer",
                               "", kProgId) &&
            registry.WriteText(HKEY_CLASSES_ROOT, classKey, "", kDescription) &&
            registry.WriteText(HKEY_CLASSES_ROOT, classKey + "\\ProgID", "", kProgId) &&
            registry.WriteText(HKEY_CLASSES_ROOT, classKey + "\\VersionIndependentProgID", "",
                               kIndependentProgId) &&
            registry.CreateKey(HKEY_CLASSES_ROOT, classKey + "\\Programmable") &&
            registry.WriteText(HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", "",
                               libraryPath) &&
            registry.WriteText(HKEY_CLASSES_ROOT, classKey + "\\InprocServer32",
                               "ThreadingModel", "Apartment") &&
            registry.WriteText(HKEY_CLASSES_ROOT, classKey + "\\TypeLib", "",
                               FormatGuid(LIBID_DovetailLib));
  return ok ? S_OK : E_FAIL;
}

HRESULT UnregisterSourceControl(const Registry& registry) {
  registry.DeleteKeyTree(HKEY_CLASSES_ROOT, kProgId);
  registry.DeleteKeyTree(HKEY_CLASSES_ROOT, kIndependentProgId);
  registry.DeleteKeyTree(HKEY_CLASSES_ROOT, "CLSID\\" + FormatGuid(CLSID_SourceControl));
  bool gone = !registry.KeyExists(HKEY_CLASSES_ROOT, kProgId) &&
              !registry.KeyExists(HKEY_CLASSES_ROOT, kIndependentProgId);
  return gone ? S_OK : E_FAIL;
}

}  // namespace dovetail
