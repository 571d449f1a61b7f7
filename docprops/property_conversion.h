// Conversions of property values: from automation VARIANTs, and to text.
#ifndef DOVETAIL_DOCPROPS_PROPERTY_CONVERSION_H_
#define DOVETAIL_DOCPROPS_PROPERTY_CONVERSION_H_

#include <string>

#include "platform/automation/propvariant.h"
#include "platform/automation/variant.h"

namespace dovetail {

// The text a failed conversion leaves in the value (as VT_BSTR).
extern const char kCoercionFailedText[];

// Clears *dst, then stores `src` (by reference or not) as a property value:
// VT_DATE as local time becomes a UTC VT_FILETIME, VT_BSTR a VT_LPWSTR copy,
// VT_EMPTY stays empty, and other values keep their type through the change-
// type service. When that fails (objects and arrays included) *dst holds
// kCoercionFailedText and E_FAIL is returned.
HRESULT ToPropVariant(PROPVARIANT* dst, const VARIANT* src);

// The text of `value`: VT_I4 in decimal, VT_R8 with at most 16 significant
// digits, VT_BOOL "Yes"/"No", text as UTF-8, VT_FILETIME as local date and
// time without seconds (empty when invalid), empty for VT_EMPTY, and
// "vt: " with the type number for any other type. `value` stays the caller's.
std::string PropertyToText(const PROPVARIANT& value);

}  // namespace dovetail

#endif  // DOVETAIL_DOCPROPS_PROPERTY_CONVERSION_H_
