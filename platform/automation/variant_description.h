// A VARIANT as one short line of text, naming its type and value, for the
// script host's output and for tests that compare a value and its type in one
// expectation: VT_EMPTY, VT_NULL, VT_BSTR "text", VT_BOOL -1, VT_I4 5,
// VT_ERROR DISP_E_PARAMNOTFOUND, VT_DISPATCH object, and for other types
// "VT <number>" with the value's text in quotes (or ? when it has none).
#ifndef DOVETAIL_PLATFORM_AUTOMATION_VARIANT_DESCRIPTION_H_
#define DOVETAIL_PLATFORM_AUTOMATION_VARIANT_DESCRIPTION_H_

#include <ostream>
#include <string>

#include "platform/automation/variant.h"

namespace dovetail {

// The description of `v`; texts are quoted with \" \\ and \n escaped.
std::string DescribeVariant(const VARIANT& v);

// Writes the description of `v` to `out` without holding it whole: a long
// text is converted and escaped a piece at a time.
void WriteVariantDescription(std::ostream& out, const VARIANT& v);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_AUTOMATION_VARIANT_DESCRIPTION_H_
