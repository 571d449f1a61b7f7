#include "core/arguments.h"

namespace dovetail {

const BSTR* StringVariant(const VARIANT& v) {
  if (v.vt == VT_BSTR) return &v.bstrVal;
  if (v.vt == (VT_BSTR | VT_BYREF) && v.pbstrVal != nullptr) return v.pbstrVal;
  return nullptr;
}

std::string StringArgument(const VARIANT& v) {
  const BSTR* text = StringVariant(v);
  return text != nullptr ? Utf8FromBstr(*text) : std::string();
}

}  // namespace dovetail
