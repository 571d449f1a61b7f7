// Table-driven IDispatch. One DispatchTable per interface describes each
// method once: its dispatch identifier, its name, its C++ member function and
// the names and directions of its parameters. The parameter types come from
// the member function itself. GetIDsOfNames, Invoke and the type information
// are all answered from that one table.
#ifndef DOVETAIL_PLATFORM_AUTOMATION_DISPATCH_H_
#define DOVETAIL_PLATFORM_AUTOMATION_DISPATCH_H_

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/automation/com_object.h"
#include "platform/automation/error_info.h"
#include "platform/automation/unknown.h"

namespace dovetail {

enum class ParamDir { kIn, kOut, kInOut, kRetVal };

struct ParamSpec {
  std::string_view name;
  ParamDir dir = ParamDir::kIn;
  bool optional = false;
};

constexpr ParamSpec In(std::string_view name) { return {name, ParamDir::kIn, false}; }
constexpr ParamSpec OptionalIn(std::string_view name) { return {name, ParamDir::kIn, true}; }
constexpr ParamSpec Out(std::string_view name) { return {name, ParamDir::kOut, false}; }
constexpr ParamSpec InOut(std::string_view name) { return {name, ParamDir::kInOut, false}; }
constexpr ParamSpec RetVal(std::string_view name) { return {name, ParamDir::kRetVal, false}; }

// One parameter as the type information shows it.
struct ParamInfo {
  ParamSpec declared;  // as the interface's method table declares it
  VARTYPE vt;  // VT_VARIANT, VT_BSTR or VT_I4, with VT_BYREF for pointers
  std::string enumName;  // the enumeration a VT_I4 parameter takes, if any
};

struct DispatchMethod {
  DISPID id;
  std::string_view name;
  std::vector<ParamInfo> params;
  // Calls the method on `self` (the interface's IDispatch pointer) with the
  // arguments in declaration order (missing optional ones already filled with
  // the missing-argument marker). Sets *argError to the failing argument's
  // index in declaration order on a conversion failure.
  std::function<HRESULT(IDispatch* self, VARIANT** args, VARIANT* result, std::uint32_t* argError)>
      call;
  std::string_view help = {};  // the help string of the type information

  DispatchMethod&& Help(std::string_view text) && {
    help = text;
    return std::move(*this);
  }
};

// The unqualified name of an enumeration type ("EModes").
std::string EnumTypeName(const std::type_info& type);

namespace dispatch_internal {

// How one C++ parameter type is fed from a VARIANT argument.
template <class T, class = void>
struct Slot;

template <>
struct Slot<VARIANT> {
  static constexpr VARTYPE kVt = VT_VARIANT;
  UniqueVariant copy;
  VARIANT value;
  HRESULT Load(VARIANT* arg, ParamDir, VARIANT*) {
    // The method gets its own copy, by reference resolved, so that clearing an
    // out-value the caller also passed here never frees what it reads.
    if (SUCCEEDED(VariantCopyInd(copy.get(), arg))) {
      value = *copy;
    } else {
      value = *arg;  // a reference to nowhere: the method sees it and refuses it
    }
    return S_OK;
  }
  VARIANT Get() { return value; }
  void Store(VARIANT*) {}
};

template <>
struct Slot<VARIANT*> {
  static constexpr VARTYPE kVt = VT_VARIANT | VT_BYREF;
  UniqueVariant copy;
  VARIANT* ptr = nullptr;
  HRESULT Load(VARIANT* arg, ParamDir dir, VARIANT* result) {
    if (dir == ParamDir::kRetVal) {
      ptr = result;
    } else if (arg->vt == (VT_VARIANT | VT_BYREF)) {
      ptr = arg->pvarVal;
    } else {
      // A value argument stays the caller's: the method works on a copy, and
      // what it stores there is freed after the call.
      HRESULT hr = VariantCopy(copy.get(), arg);
      if (FAILED(hr)) return hr;
      ptr = copy.get();
    }
    return ptr != nullptr ? S_OK : E_POINTER;
  }
  VARIANT* Get() { return ptr; }
  void Store(VARIANT*) {}
};

template <>
struct Slot<BSTR> {
  static constexpr VARTYPE kVt = VT_BSTR;
  UniqueVariant text;
  HRESULT Load(VARIANT* arg, ParamDir, VARIANT*) {
    return FAILED(VariantChangeType(text.get(), arg, 0, VT_BSTR)) ? DISP_E_TYPEMISMATCH : S_OK;
  }
  BSTR Get() { return text->bstrVal; }
  void Store(VARIANT*) {}
};

template <>
struct Slot<BSTR*> {
  static constexpr VARTYPE kVt = VT_BSTR | VT_BYREF;
  BSTR local = nullptr;
  BSTR* ptr = nullptr;
  bool retval = false;
  HRESULT Load(VARIANT* arg, ParamDir dir, VARIANT*) {
    retval = dir == ParamDir::kRetVal;
    if (retval) {
      ptr = &local;
    } else if (arg->vt == (VT_BSTR | VT_BYREF) && arg->pbstrVal != nullptr) {
      ptr = arg->pbstrVal;
    } else {
      return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
  }
  BSTR* Get() { return ptr; }
  void Store(VARIANT* result) {
    if (!retval) return;
    if (result != nullptr) {
      result->vt = VT_BSTR;
      result->bstrVal = local;
    } else {
      SysFreeString(local);
    }
  }
};

// INT, BOOL and the enumerations travel as 32-bit integers.
template <class T>
struct Slot<T, std::enable_if_t<std::is_same_v<T, std::int32_t> || std::is_enum_v<T>>> {
  static constexpr VARTYPE kVt = VT_I4;
  T value{};
  HRESULT Load(VARIANT* arg, ParamDir, VARIANT*) {
    UniqueVariant number;
    if (FAILED(VariantChangeType(number.get(), arg, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
    value = static_cast<T>(number->lVal);
    return S_OK;
  }
  T Get() { return value; }
  void Store(VARIANT*) {}
};

// The method works on a local 32-bit integer (the VARIANT's own may be a
// long), which goes back to the caller's after the call.
template <>
struct Slot<std::int32_t*> {
  static constexpr VARTYPE kVt = VT_I4 | VT_BYREF;
  std::int32_t local = 0;
  decltype(VARIANT{}.plVal) target = nullptr;  // the caller's, unless [out,retval]
  HRESULT Load(VARIANT* arg, ParamDir dir, VARIANT*) {
    if (dir == ParamDir::kRetVal) return S_OK;
    if (arg->vt != (VT_I4 | VT_BYREF) || arg->plVal == nullptr) return DISP_E_TYPEMISMATCH;
    target = arg->plVal;
    local = static_cast<std::int32_t>(*target);
    return S_OK;
  }
  std::int32_t* Get() { return &local; }
  void Store(VARIANT* result) {
    if (target != nullptr) {
      *target = local;
    } else if (result != nullptr) {
      result->vt = VT_I4;
      result->lVal = local;
    }
  }
};

template <class I, class... A, std::size_t... K>
HRESULT CallWith(I* self, HRESULT (I::*fn)(A...), const std::vector<ParamInfo>& params,
                 VARIANT** args, VARIANT* result, std::uint32_t* argError,
                 std::index_sequence<K...>) {
  std::tuple<Slot<A>...> slots;
  HRESULT hr = S_OK;
  [[maybe_unused]] auto load = [&](auto& slot, std::size_t k) {
    if (FAILED(hr)) return;
    hr = slot.Load(args[k], params[k].declared.dir, result);
    if (FAILED(hr) && argError != nullptr) *argError = static_cast<std::uint32_t>(k);
  };
  (load(std::get<K>(slots), K), ...);
  if (FAILED(hr)) return hr;
  HRESULT callResult = (self->*fn)(std::get<K>(slots).Get()...);
  (std::get<K>(slots).Store(result), ...);
  return callResult;
}

}  // namespace dispatch_internal

// Describes one method of interface I. The number of parameter descriptions must
// match the member function's parameters.
template <class I, class... A>
DispatchMethod Method(DISPID id, std::string_view name, HRESULT (I::*fn)(A...),
                      [[maybe_unused]] std::array<ParamSpec, sizeof...(A)> declared) {
  static_assert(std::is_base_of_v<IDispatch, I>, "dispatch methods belong to IDispatch interfaces");
  std::vector<ParamInfo> params;
  std::size_t k = 0;
  [[maybe_unused]] auto enumName = []<class T>(std::type_identity<T>) {
    if constexpr (std::is_enum_v<T>) return EnumTypeName(typeid(T));
    return std::string();
  };
  ((params.push_back({declared[k], dispatch_internal::Slot<A>::kVt,
                      enumName(std::type_identity<A>{})}),
    ++k),
   ...);
  for (const ParamInfo& p : params) {
    if (p.declared.name.empty()) {
      std::fprintf(stderr, "dispatch table: %.*s has an unnamed parameter\n",
                   static_cast<int>(name.size()), name.data());
      std::abort();
    }
  }
  DispatchMethod method{id, name, params, nullptr};
  method.call = [fn, params](IDispatch* self, VARIANT** args, VARIANT* result,
                             std::uint32_t* argError) {
    return dispatch_internal::CallWith(static_cast<I*>(self), fn, params, args, result, argError,
                                       std::index_sequence_for<A...>{});
  };
  return method;
}

class DispatchTable {
 public:
  // `base` is the table of the interface this one derives from, or null.
  DispatchTable(std::string_view interfaceName, const IID& iid, const DispatchTable* base,
                std::vector<DispatchMethod> methods);

  std::string_view interfaceName() const { return interfaceName_; }
  const IID& iid() const { return iid_; }
  const DispatchTable* base() const { return base_; }
  // This interface's own methods, without the base's.
  const std::vector<DispatchMethod>& methods() const { return methods_; }

  // The method with that identifier or (case-insensitive) name, searching the
  // base tables too; null when there is none.
  const DispatchMethod* Find(DISPID id) const;
  const DispatchMethod* Find(std::string_view name) const;

  // IDispatch::GetIDsOfNames: names[0] is the method, the rest its parameters.
  HRESULT GetIDsOfNames(OLECHAR** names, std::uint32_t count, DISPID* ids) const;
  // IDispatch::Invoke on `self`, the IDispatch pointer of this interface.
  HRESULT Invoke(IDispatch* self, DISPID id, std::uint16_t flags, DISPPARAMS* params,
                 VARIANT* result, std::uint32_t* argError) const;

 private:
  std::string_view interfaceName_;
  IID iid_;
  const DispatchTable* base_;
  std::vector<DispatchMethod> methods_;
};

// IDispatch::GetTypeInfo answered with `typeInfo` (index 0 only);
// TYPE_E_ELEMENTNOTFOUND when there is none.
HRESULT AnswerTypeInfo(ITypeInfo* typeInfo, std::uint32_t index, ITypeInfo** info);

// The IDispatch part of interface I answered from I's table: names, calls and
// the type information.
template <class I>
class TableDispatch : public I {
 public:
  // `typeInfo`, when given, is I's type information (built from the same
  // table), which must outlive this object.
  explicit TableDispatch(const DispatchTable& table, ITypeInfo* typeInfo = nullptr)
      : table_(table), typeInfo_(typeInfo) {}

  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = typeInfo_ != nullptr ? 1 : 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t index, LCID, ITypeInfo** info) override {
    return AnswerTypeInfo(typeInfo_, index, info);
  }
  HRESULT GetIDsOfNames(REFIID, OLECHAR** names, std::uint32_t count, LCID, DISPID* ids) override {
    return table_.GetIDsOfNames(names, count, ids);
  }
  // A failed method's error information reaches the caller as an exception.
  HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, std::uint32_t* argError) override {
    ClearErrorInfo();
    return ReportInvokeFailure(table_.Invoke(this, id, flags, params, result, argError),
                               exception);
  }

 private:
  const DispatchTable& table_;
  ITypeInfo* typeInfo_;
};

// Interface I of `Owner` answered through its own pointer and dispatched from
// I's table.
template <class I, class Owner>
class DispatchFace : public ForwardingFace<TableDispatch<I>, Owner> {
 public:
  DispatchFace(Owner* owner, const DispatchTable& table, ITypeInfo* typeInfo = nullptr)
      : ForwardingFace<TableDispatch<I>, Owner>(owner, table, typeInfo) {}
};

// Calls method `id` of `object` with `args` in declaration order (Invoke
// wants them reversed), as a script host does.
HRESULT InvokeById(IDispatch* object, DISPID id, const std::vector<VARIANT>& args,
                   VARIANT* result, std::uint32_t* argError = nullptr);
// The same after looking the name up with GetIDsOfNames.
HRESULT InvokeByName(IDispatch* object, std::string_view name, const std::vector<VARIANT>& args,
                     VARIANT* result, std::uint32_t* argError = nullptr);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_AUTOMATION_DISPATCH_H_
