/*
 * Reads string variants without converting other types, and stores text results for single values
 * and map entries.
 */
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

void SetTextResult(VARIANT* out, std::string_view text) {
  VariantClear(out);
  *out = MakeBstrVariant(text);
}

HRESULT NextMapEntry(MapPosition& at, const TextMap& map, VARIANT* key, VARIANT* value) {
  if (key == nullptr || value == nullptr) return E_POINTER;
  // Cleared before the end test, so S_FALSE leaves both out-values empty.
  VariantClear(key);
  VariantClear(value);
  if (at.AtEndOf(map)) return S_FALSE;
  // The iterator moves on, while the bindings still refer to the entry it left.
  const auto& [name, text] = *at.it++;
  SetTextResult(key, name);
  SetTextResult(value, text);
  return S_OK;
}

}  // namespace dovetail
