// Reading the text arguments of automation methods that take "a string
// variant, no conversion", and storing their text results.
#ifndef DOVETAIL_CORE_ARGUMENTS_H_
#define DOVETAIL_CORE_ARGUMENTS_H_

#include <string>
#include <string_view>

#include "core/session_state.h"
#include "platform/automation/variant.h"

namespace dovetail {

// The text of a string variant (VT_BSTR, or a reference to one, as script
// engines pass variables); null for any other type.
const BSTR* StringVariant(const VARIANT& v);
// The same text as UTF-8; empty text for a variant of any other type.
std::string StringArgument(const VARIANT& v);

// Clears *out, then stores `text` in it as a VT_BSTR. Clearing first frees
// what a caller left there, also when it passed one variable for several
// out-values.
void SetTextResult(VARIANT* out, std::string_view text);

// The body of the "next entry" methods: clears *key and *value; S_FALSE when
// `at` is at the end of `map` (or runs over another map), else S_OK with the
// entry's key and text stored and `at` moved on. E_POINTER for a null out-value.
HRESULT NextMapEntry(MapPosition& at, const TextMap& map, VARIANT* key, VARIANT* value);

}  // namespace dovetail

#endif  // DOVETAIL_CORE_ARGUMENTS_H_
