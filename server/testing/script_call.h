// Calling a method the way a script engine does: the name looked up with
// GetIDsOfNames, the arguments handed to IDispatch::Invoke in reverse order,
// variables passed by reference.
#ifndef DOVETAIL_SERVER_TESTING_SCRIPT_CALL_H_
#define DOVETAIL_SERVER_TESTING_SCRIPT_CALL_H_

#include <string_view>
#include <vector>

#include "platform/automation/unknown.h"

namespace dovetail {

// A script variable passed by reference: VT_VARIANT | VT_BYREF to `variable`.
inline VARIANT ByRef(VARIANT* variable) {
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_VARIANT | VT_BYREF;
  arg.pvarVal = variable;
  return arg;
}

// Invokes `name` on `dispatch` with `args` in the caller's order (the caller
// keeps owning them). Returns Invoke's result, DISP_E_UNKNOWNNAME when the
// name is not found.
inline HRESULT CallByName(IDispatch* dispatch, std::string_view name, std::vector<VARIANT> args,
                          VARIANT* result = nullptr) {
  std::u16string wide = Utf16FromUtf8(name);
  OLECHAR* names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) return hr;
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params = {reversed.data(), nullptr, static_cast<std::uint32_t>(reversed.size()), 0};
  return dispatch->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
}

}  // namespace dovetail

#endif  // DOVETAIL_SERVER_TESTING_SCRIPT_CALL_H_
