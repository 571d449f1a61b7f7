// The stream that holds property sets: a header, a list of sections (one
// property set each, named by its format identifier), and in each section a
// table of property identifiers and offsets, the values, and for named
// properties a dictionary.
//
// Parsing keeps every property as the bytes it was stored as, so that a
// section is written back unchanged except for the properties set on it,
// and a section nobody changed is written back byte for byte.
#ifndef DOVETAIL_DOCPROPS_INTERNAL_PROPERTY_SET_STREAM_H_
#define DOVETAIL_DOCPROPS_INTERNAL_PROPERTY_SET_STREAM_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/guid.h"
#include "platform/automation/propvariant.h"

namespace dovetail {

extern const GUID FMTID_SummaryInformation;
extern const GUID FMTID_DocSummaryInformation;
extern const GUID FMTID_UserDefinedProperties;

constexpr std::uint32_t PID_DICTIONARY = 0;
constexpr std::uint32_t PID_CODEPAGE = 1;
constexpr std::uint32_t PID_LOCALE = 0x80000000;
constexpr std::uint32_t PID_BEHAVIOR = 0x80000003;

struct StoredProperty {
  std::uint32_t id;
  std::string bytes;  // as stored from its offset, padding included
};

struct DictionaryEntry {
  std::uint32_t id;
  std::string name;  // UTF-8
  std::string stored;  // the entry as stored, padding included
};

class PropertySection {
 public:
  // An empty section with a code page property.
  PropertySection(const GUID& fmtid, std::uint16_t codePage, std::uint16_t streamVersion);

  // Parses the section stored in `bytes`. On failure returns STG_E_INVALIDHEADER
  // or STG_E_DOCFILECORRUPT and leaves `*out` unset.
  static HRESULT Parse(const GUID& fmtid, std::string_view bytes, std::uint16_t streamVersion,
                       std::optional<PropertySection>* out);

  const GUID& fmtid() const { return fmtid_; }
  std::uint16_t codePage() const { return codePage_; }
  const std::vector<StoredProperty>& properties() const { return properties_; }
  const std::vector<DictionaryEntry>& dictionary() const { return dictionary_; }

  // The identifier the dictionary gives `name` (compared as the section's
  // behaviour says: without regard to case unless it asks for case).
  std::optional<std::uint32_t> FindName(std::string_view name) const;
  // Decodes property `id`; a missing property reads as VT_EMPTY with S_OK.
  HRESULT Read(std::uint32_t id, PROPVARIANT* value) const;
  // Stores `value` as property `id` in place of one with that identifier, or
  // appended. E_INVALIDARG for the reserved identifiers (dictionary, code
  // page, locale, behaviour).
  HRESULT Set(std::uint32_t id, const PROPVARIANT& value);
  // Stores `value` as the property `name` names, adding the name to the
  // dictionary under a new identifier when it is not there yet.
  HRESULT SetNamed(std::string_view name, const PROPVARIANT& value);

  // The section as stored: its original bytes when nothing was set on it.
  std::string Serialize() const;

 private:
  HRESULT ParseDictionary(std::string_view bytes);
  std::string SerializeDictionary() const;
  void Store(std::uint32_t id, std::string bytes);
  std::uint32_t NewIdentifier() const;

  GUID fmtid_;
  std::uint16_t codePage_;
  std::uint16_t streamVersion_;
  bool caseSensitive_ = false;
  std::vector<StoredProperty> properties_;
  std::vector<DictionaryEntry> dictionary_;
  std::string original_;  // empty once changed
};

class PropertySetStream {
 public:
  // A stream without sections.
  PropertySetStream();

  // Parses a stream of at most kMaxPropertySetStreamBytes. On failure returns
  // STG_E_INVALIDHEADER or STG_E_DOCFILECORRUPT and leaves `*out` unset.
  static HRESULT Parse(std::string_view bytes, std::optional<PropertySetStream>* out);

  std::uint16_t version() const { return version_; }
  // The section with `fmtid`, or null.
  PropertySection* Find(const GUID& fmtid);
  const PropertySection* Find(const GUID& fmtid) const;
  // The section with `fmtid`, created empty (Unicode code page) at `index`
  // (or last) when missing.
  PropertySection* FindOrAdd(const GUID& fmtid, std::size_t index);

  std::string Serialize() const;

 private:
  std::uint16_t version_ = 0;
  std::string headerTail_;  // system identifier and class identifier
  std::vector<PropertySection> sections_;
};

constexpr std::size_t kMaxPropertySetStreamBytes = 4 * 1024 * 1024;

}  // namespace dovetail

#endif  // DOVETAIL_DOCPROPS_INTERNAL_PROPERTY_SET_STREAM_H_
