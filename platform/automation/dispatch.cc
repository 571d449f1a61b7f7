/*
 * Looks up and calls interface methods from tables, and wraps the calling side for code that holds
 * only an IDispatch pointer. A lookup walks from a table through its base tables, so a derived
 * entry hides a base entry with the same identifier or name. Invoke checks the argument count,
 * puts the caller's reversed arguments back into declaration order and hands them to the entry's
 * call function, which converts them and runs the method. InvokeByName and InvokeById go the other
 * way, from a name to an identifier to a reversed argument list.
 */
#include "platform/automation/dispatch.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "platform/ascii.h"
#ifndef _WIN32
#include "platform/automation/type_info.h"  // the runtime's own ITypeInfo
#endif

namespace dovetail {

// The table keeps the name as a view and the base as a bare pointer, so both must outlive it.
DispatchTable::DispatchTable(std::string_view interfaceName, const IID& iid,
                             const DispatchTable* base, std::vector<DispatchMethod> methods)
    : interfaceName_(interfaceName), iid_(iid), base_(base), methods_(std::move(methods)) {}

const DispatchMethod* DispatchTable::Find(DISPID id) const {
  for (const DispatchTable* t = this; t != nullptr; t = t->base_) {
    for (const DispatchMethod& m : t->methods_) {
      if (m.id == id) return &m;
    }
  }
  return nullptr;
}

const DispatchMethod* DispatchTable::Find(std::string_view name) const {
  for (const DispatchTable* t = this; t != nullptr; t = t->base_) {
    for (const DispatchMethod& m : t->methods_) {
      if (EqualsIgnoringAsciiCase(m.name, name)) {
        return &m;
      }
    }
  }
  return nullptr;
}

HRESULT DispatchTable::GetIDsOfNames(OLECHAR** names, std::uint32_t count, DISPID* ids) const {
  if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
  // Every identifier is set before the first lookup, so an early return leaves no slot unset.
  for (std::uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (names[0] == nullptr) return DISP_E_UNKNOWNNAME;
  return CatchAtBoundary([&] {
    const DispatchMethod* method = Find(Utf8FromUtf16(StringUnits(names[0])));
    if (method == nullptr) return DISP_E_UNKNOWNNAME;
    ids[0] = method->id;
    HRESULT hr = S_OK;
    for (std::uint32_t i = 1; i < count; ++i) {
      std::string wanted = names[i] != nullptr ? Utf8FromUtf16(StringUnits(names[i])) : std::string();
      for (std::size_t k = 0; k < method->params.size(); ++k) {
        std::string_view have = method->params[k].declared.name;
        if (EqualsIgnoringAsciiCase(have, wanted)) {
          // A parameter's identifier is its zero-based position in the declaration, with an
          // [out,retval] parameter counted too.
          ids[i] = static_cast<DISPID>(k);
        }
      }
      // The loop goes on after an unknown name, so the caller still gets identifiers for the names
      // that do match.
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  });
}

HRESULT DispatchTable::Invoke(IDispatch* self, DISPID id, std::uint16_t flags,
                              DISPPARAMS* params, VARIANT* result,
                              std::uint32_t* argError) const {
  const DispatchMethod* method = Find(id);
  if (method == nullptr) return DISP_E_MEMBERNOTFOUND;
  if ((flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  if (params == nullptr) params = &none;
  if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  if (params->cArgs != 0 && params->rgvarg == nullptr) return E_INVALIDARG;

  // The arguments a caller passes: every parameter but the [out,retval] one.
  std::size_t passable = 0;
  // Ends as the position of the last parameter that is not optional. With In, OptionalIn and
  // RetVal, passable is 2 and required is 1, so one or two arguments are accepted.
  std::size_t required = 0;
  for (const ParamInfo& p : method->params) {
    if (p.declared.dir == ParamDir::kRetVal) continue;
    ++passable;
    if (!p.declared.optional) required = passable;
  }
  if (params->cArgs > passable || params->cArgs < required) return DISP_E_BADPARAMCOUNT;

  if (result != nullptr) VariantInit(result);
  // Nothing may escape to the caller, not even a failed allocation here.
  return CatchAtBoundary([&] {
    // Sized once, because args keeps pointers into it.
    std::vector<VARIANT> missing(passable, MissingArgument());
    std::vector<VARIANT*> args(method->params.size(), nullptr);
    std::size_t given = 0;
    for (std::size_t k = 0; k < method->params.size(); ++k) {
      if (method->params[k].declared.dir == ParamDir::kRetVal) {
        // The entry in args stays null here; the slots of [out,retval] parameters never read it.
        if (result == nullptr) return E_INVALIDARG;
        continue;
      }
      // Arguments arrive in reverse order: the first parameter is the last one.
      args[k] = given < params->cArgs ? &params->rgvarg[params->cArgs - 1 - given]
                                      : &missing[given];
      ++given;
    }
    std::uint32_t failedParam = 0;
    HRESULT hr = method->call(self, args.data(), result, &failedParam);
    // With three arguments, a failure in parameter 0 is reported as index 2, its place in rgvarg.
    // A parameter the caller left out has no such place.
    if (hr == DISP_E_TYPEMISMATCH && argError != nullptr && failedParam < params->cArgs) {
      *argError = params->cArgs - 1 - failedParam;
    }
    return hr;
  });
}

std::string EnumTypeName(const std::type_info& type) {
  int status = 0;
  // The demangler allocates with malloc, hence the free deleter. "dovetail::EModes" is cut after
  // its last "::" to "EModes".
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  std::size_t scope = name.rfind("::");
  return scope == std::string::npos ? name : name.substr(scope + 2);
}

HRESULT AnswerTypeInfo(ITypeInfo* typeInfo, std::uint32_t index, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (typeInfo == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  if (index != 0) return DISP_E_BADINDEX;
  // The caller receives a reference of its own and must release it.
  typeInfo->AddRef();
  *info = typeInfo;
  return S_OK;
}

HRESULT InvokeById(IDispatch* object, DISPID id, const std::vector<VARIANT>& args,
                   VARIANT* result, std::uint32_t* argError) {
  // These are shallow copies: strings and by-reference targets stay the caller's, and nothing is
  // cleared here.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params = {reversed.data(), nullptr, static_cast<std::uint32_t>(reversed.size()), 0};
  return object->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, argError);
}

HRESULT InvokeByName(IDispatch* object, std::string_view name, const std::vector<VARIANT>& args,
                     VARIANT* result, std::uint32_t* argError) {
  std::u16string wide = Utf16FromUtf8(name);
  // Points into wide, which must stay alive and unchanged until the lookup returns.
  OLECHAR* names[] = {reinterpret_cast<OLECHAR*>(wide.data())};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) return hr;
  return InvokeById(object, id, args, result, argError);
}

}  // namespace dovetail
