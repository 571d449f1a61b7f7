// Text of the VARIANT arguments of automation calls.
//
// The session's value converter holds no state, so its one conversion is the
// free function ToText.
#ifndef DOVETAIL_QUERIES_VALUE_CONVERTER_H_
#define DOVETAIL_QUERIES_VALUE_CONVERTER_H_

#include <string>

#include "platform/automation/variant.h"

namespace dovetail {

// Sets *text to the text of `value`: the string of a VT_BSTR (also by
// reference, or inside a VT_VARIANT by reference), empty for VT_EMPTY, a
// VT_DATE as "%Y-%m-%dT%H:%M:%S", anything else through the change-type
// service. On failure *text is empty and the conversion's code is returned.
HRESULT ToText(const VARIANT& value, std::string* text);

}  // namespace dovetail

#endif  // DOVETAIL_QUERIES_VALUE_CONVERTER_H_
