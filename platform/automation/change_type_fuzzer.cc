// Fuzz target: any text converts (or refuses to convert) to every number,
// date and boolean type without a crash, and a GUID that parses formats and
// parses back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/automation/guid.h"
#include "platform/automation/variant.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dovetail;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (std::optional<GUID> guid = ParseGuid(text)) {
    if (ParseGuid(FormatGuid(*guid)) != guid) std::abort();
  }
  UniqueVariant source(MakeBstrVariant(text));
  for (VARTYPE type : {VT_I1, VT_I2, VT_I4, VT_I8, VT_UI1, VT_UI2, VT_UI4, VT_UI8, VT_INT,
                       VT_UINT, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BOOL, VT_DECIMAL, VT_BSTR}) {
    UniqueVariant converted;
    if (SUCCEEDED(VariantChangeType(converted.get(), source.get(), 0, type))) {
      UniqueVariant back;
      VariantChangeType(back.get(), converted.get(), 0, VT_BSTR);
    }
  }
  return 0;
}
