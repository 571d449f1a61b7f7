// Parses any bytes as a property-set stream, reads every property, sets one,
// and checks that what is written back parses again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "docprops/internal/property_set_stream.h"
#include "docprops/property_conversion.h"

namespace dovetail {
namespace {

void Run(std::string_view bytes) {
  std::optional<PropertySetStream> stream;
  if (FAILED(PropertySetStream::Parse(bytes, &stream))) return;

  for (const GUID* fmtid : {&FMTID_SummaryInformation, &FMTID_DocSummaryInformation,
                            &FMTID_UserDefinedProperties}) {
    PropertySection* section = stream->Find(*fmtid);
    if (section == nullptr) continue;
    for (const StoredProperty& p : section->properties()) {
      UniquePropVariant value;
      if (SUCCEEDED(section->Read(p.id, value.get()))) PropertyToText(*value);
    }
    section->FindName("Rev");
  }

  char16_t text[] = u"C.7";
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_LPWSTR;
  value.pwszVal = text;
  PropertySection* user = stream->FindOrAdd(FMTID_UserDefinedProperties, 1);
  if (FAILED(user->SetNamed("Rev", value))) return;
  std::string rewritten = stream->Serialize();
  std::optional<PropertySetStream> reparsed;
  if (rewritten.size() <= kMaxPropertySetStreamBytes &&
      FAILED(PropertySetStream::Parse(rewritten, &reparsed))) {
    std::abort();  // we wrote a stream we cannot read
  }
}

}  // namespace
}  // namespace dovetail

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dovetail::Run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
