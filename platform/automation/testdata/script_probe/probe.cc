// A small automation object built from the runtime's dispatch tables, for
// the platform's own script engines: Wine's cscript creates it by ProgID and
// calls it from VBScript and JScript (testing/wine_scripts.sh), with no code
// of ours between the caller and the tables. Registered machine-wide, where
// Wine looks for classes.
#include <atomic>
#include <string>

#include "platform/automation/com_object.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/error_info.h"

namespace dovetail {
namespace {

// As probe.idl says.
const GUID LIBID_DovetailProbeLib = {
    0x7B0D5C3A, 0x2F1E, 0x4C9B, {0x9A, 0x51, 0x0C, 0x8E, 0x7D, 0x6B, 0x1A, 0x01}};
const IID IID_IProbe = {
    0x7B0D5C3A, 0x2F1E, 0x4C9B, {0x9A, 0x51, 0x0C, 0x8E, 0x7D, 0x6B, 0x1A, 0x02}};
const CLSID CLSID_Probe = {
    0x7B0D5C3A, 0x2F1E, 0x4C9B, {0x9A, 0x51, 0x0C, 0x8E, 0x7D, 0x6B, 0x1A, 0x03}};
// Spells out CLSID_Probe as text; the two must change together, or the registered class would not
// be the one DllGetClassObject serves.
constexpr wchar_t kClassKey[] = L"Software\\Classes\\CLSID\\{7B0D5C3A-2F1E-4C9B-9A51-0C8E7D6B1A03}";
constexpr wchar_t kProgIdKey[] = L"Software\\Classes\\Dovetail.Probe";

struct IProbe : IDispatch {
  virtual HRESULT Join(BSTR a, BSTR b, BSTR* joined) = 0;
  virtual HRESULT Split(VARIANT text, VARIANT* head, VARIANT* tail) = 0;
  virtual HRESULT Fail(BSTR description) = 0;
  virtual HRESULT Child(BSTR name, VARIANT* child) = 0;
  virtual HRESULT Name(BSTR* name) = 0;
};

// Maps the names and dispatch identifiers that scripts use to the methods of IProbe. The table is
// built on first use and shared by all probes.
const DispatchTable& ProbeTable() {
  static const DispatchTable table(
      "IProbe", IID_IProbe, nullptr,
      {
          Method(1, "Join", &IProbe::Join, {In("a"), In("b"), RetVal("joined")}),
          Method(2, "Split", &IProbe::Split, {In("text"), Out("head"), Out("tail")}),
          Method(3, "Fail", &IProbe::Fail, {In("description")}),
          Method(4, "Child", &IProbe::Child, {In("name"), RetVal("child")}),
          Method(5, "Name", &IProbe::Name, {RetVal("name")}),
      });
  return table;
}

// Counts the probes alive, children included, so that DllCanUnloadNow keeps the library loaded
// while a script still holds one.
std::atomic<long> liveObjects{0};

class ProbeBody : public TableDispatch<IProbe> {
 public:
  ProbeBody() : TableDispatch<IProbe>(ProbeTable()) { ++liveObjects; }
  ~ProbeBody() { --liveObjects; }

  HRESULT Join(BSTR a, BSTR b, BSTR* joined) override {
    *joined = BstrFromUtf8(Utf8FromBstr(a) + Utf8FromBstr(b));
    return S_OK;
  }
  // Splits at the first space: VBScript reads both out values.
  HRESULT Split(VARIANT text, VARIANT* head, VARIANT* tail) override {
    // Copied out before the out values are cleared, so a caller may pass one variable as both text
    // and head. Text that does not convert counts as empty.
    std::string all = VariantText(text).value_or("");
    std::size_t space = all.find(' ');
    // The out values may still hold something from the caller, which plain assignment would leak.
    VariantClear(head);
    // "one two three" gives "one" and "two three"; "word" has no space and gives "word" and an
    // empty tail.
    VariantClear(tail);
    *head = MakeBstrVariant(all.substr(0, space));
    *tail = MakeBstrVariant(space == std::string::npos ? "" : all.substr(space + 1));
    return S_OK;
  }
  HRESULT Fail(BSTR description) override {
    // Published before the failure is returned, so the description is in place when the caller
    // reacts to E_FAIL.
    PublishErrorInfo("Dovetail.Probe", Utf8FromBstr(description));
    return E_FAIL;
  }
  HRESULT Child(BSTR name, VARIANT* child) override;
  HRESULT Name(BSTR* name) override {
    *name = BstrFromUtf8(name_);
    return S_OK;
  }

  // The name of a probe created by ProgID; Child replaces it, so Child("leaf").Name is "leaf".
  std::string name_ = "probe";
};

class Probe final : public CountedObject<ProbeBody> {
 protected:
  // IProbe derives from IDispatch, so one interface pointer serves both IDs.
  bool Answers(REFIID riid) const override { return riid == IID_IDispatch || riid == IID_IProbe; }
};

// Another probe, handed back as the IDispatch a script holds and calls.
HRESULT ProbeBody::Child(BSTR name, VARIANT* child) {
  auto* made = new Probe();
  made->name_ = Utf8FromBstr(name);
  child->vt = VT_DISPATCH;
  child->pdispVal = made;
  return S_OK;
}

StaticClassFactory& ProbeFactory() {
  static StaticClassFactory factory(&CreateAndQuery<Probe>);
  return factory;
}

// Finds the module by an address inside it, since GetModuleFileNameW with a null handle would name
// the host program. The reference count is left alone, so nothing has to be freed.
HMODULE OwnModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnModule), &module);
  return module;
}

// A null `name` sets the key's default value.
bool SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &opened, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The size is in bytes and includes the terminator, as REG_SZ requires.
  LONG status = RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(opened);
  return status == ERROR_SUCCESS;
}

// Ignores the individual results, so it also cleans up a registration that stopped halfway.
HRESULT Unregister() {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProgIdKey);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClassKey);
  UnRegisterTypeLib(LIBID_DovetailProbeLib, 1, 0, 0, SYS_WIN64);
  return S_OK;
}

HRESULT Register() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(OwnModule(), path, MAX_PATH);
  // A length of MAX_PATH means the path was cut off, and registering it would point to the wrong
  // file.
  if (length == 0 || length == MAX_PATH) return E_FAIL;
  // Takes what follows the last backslash of the key, which is the class ID in braces.
  const std::wstring classKey(kClassKey), clsid = classKey.substr(classKey.rfind(L'\\') + 1);
  // Stops at the first failed write; the check below then removes what was already written.
  bool written = SetValue(kProgIdKey, nullptr, L"Probe Class") &&
                 SetValue(std::wstring(kProgIdKey) + L"\\CLSID", nullptr, clsid) &&
                 SetValue(classKey, nullptr, L"Probe Class") &&
                 SetValue(classKey + L"\\ProgID", nullptr, L"Dovetail.Probe") &&
                 SetValue(classKey + L"\\InprocServer32", nullptr, path) &&
                 SetValue(classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
  // The embedded type library (resource 1), registered with the class.
  ITypeLib* library = nullptr;
  if (!written || FAILED(LoadTypeLibEx(path, REGKIND_REGISTER, &library))) {
    Unregister();
    return SELFREG_E_CLASS;
  }
  // Only the registration was wanted, so the loaded library is released at once.
  library->Release();
  return S_OK;
}

}  // namespace
}  // namespace dovetail

using namespace dovetail;

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return ProbeFactory().GetClassObject(clsid, CLSID_Probe, riid, object);
}

// Both conditions matter: a host may hold a lock without an object, or an object without a lock.
STDAPI DllCanUnloadNow() { return ProbeFactory().locks() == 0 && liveObjects == 0 ? S_OK : S_FALSE; }

// Building the key strings can throw, and no exception may leave an exported C function.
STDAPI DllRegisterServer() { return CatchAtBoundary([] { return Register(); }); }

STDAPI DllUnregisterServer() { return CatchAtBoundary([] { return Unregister(); }); }
