// Parses any bytes as a property-set stream, reads every property, sets one,
// and checks that what is written back parses again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "docprops/internal/property_set_stream.h"
#include "docprops/internal/typed_value.h"
#include "docprops/property_conversion.h"

namespace dovetail {
namespace {

// Every section of `before` is in `after`: the ones nobody set on byte for
// byte, the user-defined one with every name and every other property kept.
void CheckKept(const PropertySetStream& before, const PropertySetStream& after) {
  for (const GUID* fmtid : {&FMTID_SummaryInformation, &FMTID_DocSummaryInformation,
                            &FMTID_UserDefinedProperties}) {
    const PropertySection* was = before.Find(*fmtid);
    const PropertySection* is = after.Find(*fmtid);
    if (was == nullptr) continue;
    if (is == nullptr) std::abort();
    if (fmtid != &FMTID_UserDefinedProperties) {
      if (is->Serialize() != was->Serialize()) std::abort();
      continue;
    }
    std::optional<std::uint32_t> rev = is->FindName("Rev");
    if (!rev) std::abort();
    for (const DictionaryEntry& entry : was->dictionary()) {
      if (!entry.name.empty() && was->FindName(entry.name) != is->FindName(entry.name)) {
        std::abort();
      }
    }
    for (const StoredProperty& p : was->properties()) {
      if (p.id == *rev || p.id == PID_DICTIONARY) continue;
      auto kept = std::find_if(is->properties().begin(), is->properties().end(),
                               [&](const StoredProperty& q) { return q.id == p.id; });
      if (kept == is->properties().end() || !kept->bytes.starts_with(p.bytes)) std::abort();
    }
  }
}

void Run(std::string_view bytes) {
  std::optional<PropertySetStream> stream;
  if (FAILED(PropertySetStream::Parse(bytes, &stream))) return;

  for (const GUID* fmtid : {&FMTID_SummaryInformation, &FMTID_DocSummaryInformation,
                            &FMTID_UserDefinedProperties}) {
    PropertySection* section = stream->Find(*fmtid);
    if (section == nullptr) continue;
    for (const StoredProperty& p : section->properties()) {
      UniquePropVariant value;
      if (FAILED(section->Read(p.id, value.get()))) continue;
      PropertyToText(*value);
      // A copy of a value is stored exactly as the value is.
      UniquePropVariant copy;
      if (FAILED(PropVariantCopy(copy.get(), value.operator->()))) std::abort();
      std::string stored, storedCopy;
      HRESULT hr = EncodeTypedValue(*value, section->codePage(), &stored);
      if (hr != EncodeTypedValue(*copy, section->codePage(), &storedCopy) || stored != storedCopy) {
        std::abort();
      }
    }
    section->FindName("Rev");
  }
  const PropertySetStream original = *stream;

  char16_t text[] = u"C.7";
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_LPWSTR;
  value.pwszVal = text;
  PropertySection* user = stream->FindOrAdd(FMTID_UserDefinedProperties, 1);
  if (FAILED(user->SetNamed("Rev", value))) return;
  std::string rewritten = stream->Serialize();
  std::optional<PropertySetStream> reparsed;
  if (rewritten.size() > kMaxPropertySetStreamBytes) return;
  if (FAILED(PropertySetStream::Parse(rewritten, &reparsed))) {
    std::abort();  // we wrote a stream we cannot read
  }
  CheckKept(original, *reparsed);
}

}  // namespace
}  // namespace dovetail

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dovetail::Run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
