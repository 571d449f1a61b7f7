// The stored form of one property value (a type, two bytes of padding, the
// value, padded to 4 bytes), to and from PROPVARIANT.
#ifndef DOVETAIL_DOCPROPS_INTERNAL_TYPED_VALUE_H_
#define DOVETAIL_DOCPROPS_INTERNAL_TYPED_VALUE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation/propvariant.h"

namespace dovetail {

// Decodes the value stored at the start of `bytes`; 8-bit text is in
// `codePage`. On failure `*out` is VT_EMPTY and STG_E_DOCFILECORRUPT (or
// DISP_E_BADVARTYPE for a type the format does not define) is returned.
HRESULT DecodeTypedValue(std::string_view bytes, std::uint16_t codePage, PROPVARIANT* out);

// Appends the stored form of `value` to `*out`, 8-bit text in `codePage`.
// STG_E_INVALIDPARAMETER for a value with no stored form here (indirect and
// array values, text with no form in the code page); `*out` is then unchanged.
HRESULT EncodeTypedValue(const PROPVARIANT& value, std::uint16_t codePage, std::string* out);

}  // namespace dovetail

#endif  // DOVETAIL_DOCPROPS_INTERNAL_TYPED_VALUE_H_
