#include "platform/automation/class_registry.h"

#include <dlfcn.h>

#include <optional>
#include <string>

#include "platform/registry/registry.h"

namespace dovetail {

namespace {

// Bounds a chain of CurVer entries, which a broken registration may turn into a loop.
constexpr int kMaxCurVerHops = 8;

bool ReadProgIdClsid(const Registry& registry, const std::string& progId, CLSID* clsid) {
  std::optional<std::string> text = registry.ReadText(HKEY_CLASSES_ROOT, progId + "\\CLSID");
  std::optional<GUID> guid = text ? ParseGuid(*text) : std::nullopt;
  if (guid) *clsid = *guid;
  return guid.has_value();
}

// Only an absolute path names one file: a bare name would be looked for along
// the library search path, and a NUL would cut the path short.
bool IsAbsoluteLibraryPath(const std::string& path) {
  return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
}

}  // namespace

HRESULT CLSIDFromProgID(const Registry& registry, std::string_view progId, CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = GUID_NULL;
  if (progId.empty() || progId.find('\\') != std::string_view::npos) return REGDB_E_CLASSNOTREG;
  std::string current(progId);
  for (int hop = 0; hop < kMaxCurVerHops; ++hop) {
    std::optional<std::string> next = registry.ReadText(HKEY_CLASSES_ROOT, current + "\\CurVer");
    if (!next || next->empty() || next->find('\\') != std::string::npos) break;
    current = *next;
  }
  // A CurVer that leads nowhere falls back to the ProgID's own CLSID.
  if (ReadProgIdClsid(registry, current, clsid) ||
      ReadProgIdClsid(registry, std::string(progId), clsid)) {
    return S_OK;
  }
  return REGDB_E_CLASSNOTREG;
}

HRESULT CoGetClassObject(const Registry& registry, REFCLSID clsid, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  std::optional<std::string> path =
      registry.ReadText(HKEY_CLASSES_ROOT, "CLSID\\" + FormatGuid(clsid) + "\\InprocServer32");
  if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
  if (!IsAbsoluteLibraryPath(*path)) return CLASS_E_CLASSNOTAVAILABLE;
  // Never closed: objects the library made may outlive every reference to its factory.
  void* library = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  void* entry = ::dlsym(library, "DllGetClassObject");
  if (entry == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  return reinterpret_cast<DllGetClassObjectFunction>(entry)(clsid, riid, object);
}

HRESULT CoCreateInstance(const Registry& registry, REFCLSID clsid, IUnknown* outer, REFIID riid,
                         void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(registry, clsid, IID_IClassFactory, factory.OutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, riid, object);
}

}  // namespace dovetail
