// dovetail_host: an application that uses the registered component. It
// creates "Dovetail.SourceControl" by its ProgID, calls it through each of its
// interfaces (directly and by name), releases it and asks the component
// whether it may be unloaded. Prints one line per step; exits 0 when every
// step answered as expected.
#include <dlfcn.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include <dovetail/dovetail.h>

using namespace dovetail;

namespace {

int failures = 0;

void Expect(const char* step, HRESULT got, HRESULT expected) {
  bool ok = got == expected;
  if (!ok) ++failures;
  std::printf("%s %s = 0x%08X\n", ok ? "ok    " : "FAILED", step, static_cast<unsigned>(got));
}

// For methods whose answer depends on a server or a later state: the call
// must reach the object through the right slot and answer one of `allowed`.
void ExpectOneOf(const char* step, HRESULT got, std::initializer_list<HRESULT> allowed) {
  HRESULT expected = *allowed.begin();
  for (HRESULT one : allowed) {
    if (got == one) expected = got;
  }
  Expect(step, got, expected);
}

// Asks `object` for interface I.
template <class I>
ComPtr<I> Ask(IUnknown* object, REFIID iid, const char* name) {
  ComPtr<I> face;
  Expect(name, object->QueryInterface(iid, face.OutVoid()), S_OK);
  return face;
}

void CallEveryInterface(IUnknown* object) {
  ComPtr<ISourceControl3> control = Ask<ISourceControl3>(object, IID_ISourceControl3,
                                                         "QueryInterface(ISourceControl3)");
  ComPtr<ISourceControl> base = Ask<ISourceControl>(object, IID_ISourceControl,
                                                    "QueryInterface(ISourceControl)");
  ComPtr<ILinkManagement> links = Ask<ILinkManagement>(object, IID_ILinkManagement,
                                                       "QueryInterface(ILinkManagement)");
  ComPtr<ISourceControl2> second = Ask<ISourceControl2>(object, IID_ISourceControl2,
                                                        "QueryInterface(ISourceControl2)");
  ComPtr<IServerAction> actions = Ask<IServerAction>(object, IID_IServerAction,
                                                     "QueryInterface(IServerAction)");
  ComPtr<IObjectSafety> safety = Ask<IObjectSafety>(object, IID_IObjectSafety,
                                                    "QueryInterface(IObjectSafety)");
  ComPtr<IConnectionPointContainer> points = Ask<IConnectionPointContainer>(
      object, IID_IConnectionPointContainer, "QueryInterface(IConnectionPointContainer)");
  if (!control || !base || !links || !second || !actions || !safety || !points) return;

  // ISourceControl: no server is needed to split a vault path.
  Expect("ISourceControl.BeginGroup", base->BeginGroup(), S_OK);
  UniqueVariant server, codeDir, path(MakeBstrVariant("/Main/docs/a.prt"));
  Expect("ISourceControl.GetConnectionURL",
         base->GetConnectionURL(server.get(), codeDir.get(), path.get()), S_OK);
  std::printf("       code folder %s, file %s\n", VariantText(*codeDir).value_or("?").c_str(),
              VariantText(*path).value_or("?").c_str());
  Expect("ISourceControl.EndGroup", base->EndGroup(), S_OK);

  // ISourceControl2: without Init there is no server to ask; the failure is
  // read back through ISourceControl and IServerAction.
  UniqueVariant key(MakeBstrVariant("/Main/docs/a.prt")), value, delimiter(MakeBstrVariant(""));
  UniqueVariant scope(MakeBstrVariant(""));
  Expect("ISourceControl2.GetInfo",
         second->GetInfo(*key, value.get(), FILE_EXIST_BY_NAME, *delimiter, *scope), E_FAIL);
  UniqueVariant number, text;
  Expect("ISourceControl.GetLastError", base->GetLastError(number.get(), text.get()), S_OK);
  std::printf("       error %d: %s\n", number->lVal, VariantText(*text).value_or("?").c_str());
  Expect("IServerAction.GetLastError", actions->GetLastError(number.get(), text.get()), S_FALSE);

  UniqueVariant none(MakeBstrVariant(""));
  Expect("ISourceControl.SetRelatedFileInfo",
         base->SetRelatedFileInfo(*none, *none, *none, *none, *none, *none, *none), E_NOTIMPL);

  // ILinkManagement and ISourceControl3 through the one default pointer.
  ExpectOneOf("ILinkManagement.Clear", links->Clear(), {S_OK, E_NOTIMPL});
  BSTR guid = nullptr;
  ExpectOneOf("ISourceControl3.GetGuid", control->GetGuid(&guid), {S_OK, E_NOTIMPL});
  SysFreeString(guid);

  // IObjectSafety and IConnectionPointContainer.
  DWORD supported = 0, enabled = 0;
  Expect("IObjectSafety.GetInterfaceSafetyOptions",
         safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  Expect("IObjectSafety supports both options", supported == 3 ? S_OK : E_FAIL, S_OK);
  IConnectionPoint* point = nullptr;
  Expect("IConnectionPointContainer.FindConnectionPoint",
         points->FindConnectionPoint(DIID__ISourceControlEvents, &point), S_OK);
  if (point != nullptr) point->Release();

  // IDispatch, as a script calls it: by name.
  ComPtr<IDispatch> dispatch = Ask<IDispatch>(object, IID_IDispatch, "QueryInterface(IDispatch)");
  if (!dispatch) return;
  Expect("IDispatch BeginGroup by name", InvokeByName(dispatch.get(), "begingroup", {}, nullptr),
         S_OK);
  std::uint32_t infos = 0;
  Expect("IDispatch.GetTypeInfoCount", dispatch->GetTypeInfoCount(&infos), S_OK);
  ComPtr<ITypeInfo> info;
  Expect("IDispatch.GetTypeInfo", dispatch->GetTypeInfo(0, 1033, info.Out()), S_OK);
  if (!info) return;
  BSTR name = nullptr;
  Expect("ITypeInfo.GetDocumentation",
         info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
  std::string described = name != nullptr ? Utf8FromBstr(name) : std::string();
  SysFreeString(name);
  Expect("the default interface is ISourceControl3", described == "ISourceControl3" ? S_OK : E_FAIL,
         S_OK);
}

}  // namespace

int main() {
  Registry registry = Registry::Default();
  CLSID clsid;
  Expect("CLSIDFromProgID(\"Dovetail.SourceControl\")",
         CLSIDFromProgID(registry, "Dovetail.SourceControl", &clsid), S_OK);
  ComPtr<IUnknown> object;
  Expect("CoCreateInstance", CoCreateInstance(registry, clsid, nullptr, IID_IUnknown,
                                              object.OutVoid()),
         S_OK);
  if (!object) return 1;
  CallEveryInterface(object.get());
  object.Reset();

  // The library class creation loaded, asked whether it may go now.
  std::string library =
      registry.ReadText(HKEY_CLASSES_ROOT, "CLSID\\" + FormatGuid(clsid) + "\\InprocServer32")
          .value_or("");
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  auto canUnload =
      handle != nullptr ? reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllCanUnloadNow")) : nullptr;
  Expect("DllCanUnloadNow", canUnload != nullptr ? canUnload() : E_FAIL, S_OK);
  std::printf("%s\n", failures == 0 ? "host passed" : "host FAILED");
  return failures == 0 ? 0 : 1;
}
