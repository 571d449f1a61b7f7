// Fuzz target: a satellite file of identifiers and texts, as any user could
// leave one. Whatever the bytes, parsing either refuses with a reason or gives
// texts that merge into a table where every error text still reads as one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "com/satellite_texts.h"
#include "core/error_list.h"
#include "core/string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dovetail;
  std::string error;
  std::optional<TextTable> texts =
      ParseSatelliteTexts(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (!texts) {
    if (error.empty()) std::abort();
    return 0;
  }
  TextTable merged = MergeSatelliteTexts(*texts);
  for (const auto& [id, text] : merged) {
    if (IsErrorText(BuiltInText(id)) && !IsErrorText(text)) std::abort();
  }
  return 0;
}
