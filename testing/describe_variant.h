// A VARIANT as one short text, so that tests compare values and their types
// in one expectation: "empty", "bool 1", "text abc", or "vt <number>".
#ifndef DOVETAIL_TESTING_DESCRIBE_VARIANT_H_
#define DOVETAIL_TESTING_DESCRIBE_VARIANT_H_

#include <string>

#include "platform/automation/variant.h"

namespace dovetail {

inline std::string Describe(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return "empty";
    case VT_BOOL: return "bool " + std::to_string(v.boolVal);
    case VT_BSTR: return "text " + Utf8FromBstr(v.bstrVal);
    default: return "vt " + std::to_string(v.vt);
  }
}

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_DESCRIBE_VARIANT_H_
