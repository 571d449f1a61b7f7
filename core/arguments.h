// Reading the text arguments of automation methods that take "a string
// variant, no conversion".
#ifndef DOVETAIL_CORE_ARGUMENTS_H_
#define DOVETAIL_CORE_ARGUMENTS_H_

#include <string>

#include "platform/automation/variant.h"

namespace dovetail {

// The text of a string variant (VT_BSTR, or a reference to one, as script
// engines pass variables); null for any other type.
const BSTR* StringVariant(const VARIANT& v);
// The same text as UTF-8; empty text for a variant of any other type.
std::string StringArgument(const VARIANT& v);

}  // namespace dovetail

#endif  // DOVETAIL_CORE_ARGUMENTS_H_
