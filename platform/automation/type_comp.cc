/*
 * Resolves names to type descriptions by walking the type library through its public interfaces,
 * with no index or cache of its own. Bind searches one type and then its chain of base interfaces,
 * or, without a scope, the enumerations of the library. BindType compares the names of the
 * library's types. In both, a name that is not found is no error: the call returns S_OK and the
 * outputs stay empty.
 */
#include "platform/automation/type_comp.h"

#include <string>

#include "platform/ascii.h"

namespace dovetail {

namespace {

// The name `type` documents for `memid` (MEMBERID_NIL: its own).
std::string NameOf(ITypeInfo* type, MEMBERID memid) {
  BSTR name = nullptr;
  // A failed lookup yields an empty name, which can only equal an empty search text.
  if (FAILED(type->GetDocumentation(memid, &name, nullptr, nullptr, nullptr))) return {};
  return UniqueBstr(name).Utf8();
}

// Whether a function answers a use as `flags` says (0: any use). A method
// also answers being read as a property, as IDispatch::Invoke accepts it.
bool FunctionAnswers(const FUNCDESC& function, std::uint16_t flags) {
  // For example, INVOKE_PROPERTYGET (2) shares no bit with INVOKE_FUNC (1), so the test below is
  // what lets a method answer it. A property put alone still fails on a method.
  if (flags == 0 || (flags & function.invkind) != 0) return true;
  return function.invkind == INVOKE_FUNC && (flags & INVOKE_PROPERTYGET) != 0;
}

// Binds `name` to a member of `type`, else of its base interface; false when
// neither has it.
bool BindMember(ITypeInfo* type, std::string_view name, std::uint16_t flags, ITypeInfo** info,
                DESCKIND* kind, BINDPTR* bound) {
  TYPEATTR* held = nullptr;
  if (FAILED(type->GetTypeAttr(&held))) return false;
  // Copying the attributes lets them be released at once, so the returns below need not do it.
  const TYPEATTR attr = *held;
  type->ReleaseTypeAttr(held);
  auto found = [&](DESCKIND what) {
    type->AddRef();
    *info = type;
    *kind = what;
    return true;
  };
  for (std::uint32_t i = 0; i < attr.cFuncs; ++i) {
    FUNCDESC* function = nullptr;
    if (FAILED(type->GetFuncDesc(i, &function))) continue;
    if (FunctionAnswers(*function, flags) &&
        EqualsIgnoringAsciiCase(NameOf(type, function->memid), name)) {
      // The matching descriptor is not released here: it passes to the caller, who gives it back
      // through the returned `info`. Those that do not match are released in the loop.
      bound->lpfuncdesc = function;
      return found(DESCKIND_FUNCDESC);
    }
    type->ReleaseFuncDesc(function);
  }
  // A variable or constant is only ever read.
  const bool reads = flags == 0 || (flags & INVOKE_PROPERTYGET) != 0;
  for (std::uint32_t i = 0; reads && i < attr.cVars; ++i) {
    VARDESC* variable = nullptr;
    if (FAILED(type->GetVarDesc(i, &variable))) continue;
    if (EqualsIgnoringAsciiCase(NameOf(type, variable->memid), name)) {
      bound->lpvardesc = variable;
      return found(DESCKIND_VARDESC);
    }
    type->ReleaseVarDesc(variable);
  }
  bool derives = attr.typekind == TKIND_DISPATCH || attr.typekind == TKIND_INTERFACE;
  HREFTYPE ref = 0;
  ComPtr<ITypeInfo> base;
  if (!derives || attr.cImplTypes == 0 || FAILED(type->GetRefTypeOfImplType(0, &ref)) ||
      FAILED(type->GetRefTypeInfo(ref, base.Out()))) {
    return false;
  }
  // The base is searched last, so a member of the derived type hides one of the same name. `info`
  // then names the base, the type that made the descriptor and must release it.
  return BindMember(base.get(), name, flags, info, kind, bound);
}

}  // namespace

HRESULT TypeComp::Bind(OLECHAR* name, ULONG, std::uint16_t flags, ITypeInfo** info,
                       DESCKIND* kind, BINDPTR* bound) {
  if (name == nullptr || info == nullptr || kind == nullptr || bound == nullptr) {
    return E_INVALIDARG;
  }
  *info = nullptr;
  *kind = DESCKIND_NONE;
  bound->lpfuncdesc = nullptr;
  return CatchAtBoundary([&] {
    std::string text = Utf8FromUtf16(name);
    if (scope_ != nullptr) {
      // The result is dropped on purpose: on a miss `kind` is still DESCKIND_NONE, which tells the
      // caller.
      BindMember(scope_, text, flags, info, kind, bound);
      return S_OK;
    }
    for (std::uint32_t i = 0; i < library_->GetTypeInfoCount(); ++i) {
      TYPEKIND typeKind;
      ComPtr<ITypeInfo> type;
      if (FAILED(library_->GetTypeInfoType(i, &typeKind)) || typeKind != TKIND_ENUM ||
          FAILED(library_->GetTypeInfo(i, type.Out()))) {
        continue;
      }
      // The first enumeration in library order that has the name wins.
      if (BindMember(type.get(), text, flags, info, kind, bound)) break;
    }
    return S_OK;
  });
}

HRESULT TypeComp::BindType(OLECHAR* name, ULONG, ITypeInfo** info, ITypeComp** comp) {
  if (name == nullptr || info == nullptr || comp == nullptr) return E_INVALIDARG;
  *info = nullptr;
  *comp = nullptr;
  return CatchAtBoundary([&] {
    std::string text = Utf8FromUtf16(name);
    for (std::uint32_t i = 0; i < library_->GetTypeInfoCount(); ++i) {
      BSTR typeName = nullptr;
      if (SUCCEEDED(library_->GetDocumentation(static_cast<std::int32_t>(i), &typeName, nullptr,
                                               nullptr, nullptr)) &&
          EqualsIgnoringAsciiCase(UniqueBstr(typeName).Utf8(), text)) {
        // Only `info` is filled; `comp` stays null for a match too.
        return library_->GetTypeInfo(i, info);
      }
    }
    return S_OK;
  });
}

}  // namespace dovetail
