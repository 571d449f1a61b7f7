/*
 * Turns the bytes of a property-set stream into sections, reads and changes their properties, and
 * writes the stream back. Each section keeps its properties as stored bytes: parsing decodes just
 * the code page, the behavior flags and the name dictionary, and other values are decoded when
 * read. A name leads through the dictionary to an identifier, and the identifier to the bytes.
 * Changes go through one private step that discards the section's original bytes, so an untouched
 * section is written back exactly as it was read and a changed one is laid out anew.
 */
#include "docprops/internal/property_set_stream.h"

#include <algorithm>
#include <set>

#include "docprops/internal/byte_reader.h"
#include "docprops/internal/typed_value.h"
#include "docprops/storage_errors.h"
#include "platform/code_page.h"

namespace dovetail {

const GUID FMTID_SummaryInformation = {
    0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}};
const GUID FMTID_DocSummaryInformation = {
    0xD5CDD502, 0x2E9C, 0x101B, {0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE}};
// Differs from the set above only in the last digit of Data1.
const GUID FMTID_UserDefinedProperties = {
    0xD5CDD505, 0x2E9C, 0x101B, {0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE}};

namespace {

// Written low byte first, so a stream begins with the bytes FE FF.
constexpr std::uint16_t kByteOrderMark = 0xFFFE;
// 2 bytes of byte order, 2 of version, 20 kept unread and 4 of section count.
constexpr std::size_t kStreamHeaderBytes = 28;
// A 16-byte GUID and a 4-byte offset from the start of the stream.
constexpr std::size_t kSectionListEntryBytes = 20;
// Names of version 0 sets hold at most this many characters, the zero one included.
constexpr std::size_t kMaxNameCharacters = 128;

// The identifiers the format keeps for itself: no name can stand for them.
bool IsReserved(std::uint32_t id) {
  return id == PID_DICTIONARY || id == PID_CODEPAGE || id >= PID_LOCALE;
}

// Folds ASCII letters only and ignores the locale; the bytes of other UTF-8 characters pass
// unchanged, so names differing in the case of an accented letter stay distinct.
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b, bool caseSensitive) {
  if (caseSensitive) return a == b;
  // The sizes must be compared first, because std::equal reads as many characters of `b` as `a`
  // has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

// The stored form of an integer value of type `vt`.
std::string StoredInteger(VARTYPE vt, std::uint32_t value) {
  PROPVARIANT v;
  PropVariantInit(&v);
  v.vt = vt;
  v.ulVal = value;
  std::string bytes;
  EncodeTypedValue(v, kCodePageWestern, &bytes);
  return bytes;
}

}  // namespace

PropertySection::PropertySection(const GUID& fmtid, std::uint16_t codePage,
                                 std::uint16_t streamVersion)
    : fmtid_(fmtid), codePage_(codePage), streamVersion_(streamVersion) {
  properties_.push_back({PID_CODEPAGE, StoredInteger(VT_I2, codePage)});
}

HRESULT PropertySection::Parse(const GUID& fmtid, std::string_view bytes,
                               std::uint16_t streamVersion,
                               std::optional<PropertySection>* out) {
  ByteReader r(bytes);
  std::uint32_t size = 0, count = 0;
  // `bytes` runs to the end of the stream, so the section's own size may be smaller. Bounding the
  // count by the size keeps the table inside the section and makes the reads in the loop below
  // certain to succeed: a size of 24 allows at most (24 - 8) / 8 = 2 entries.
  if (!r.U32(&size) || !r.U32(&count) || size < 8 || size > bytes.size() ||
      count > (size - 8) / 8) {
    return STG_E_INVALIDHEADER;
  }
  std::string_view section = bytes.substr(0, size);
  std::size_t tableEnd = 8 + 8 * static_cast<std::size_t>(count);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> table(count);
  std::set<std::uint32_t> offsets;
  std::set<std::uint32_t> ids;
  for (auto& [id, offset] : table) {
    r.U32(&id);
    r.U32(&offset);
    // An identifier may occur once, since lookups stop at the first match. Offsets may repeat;
    // such properties each get a copy of the same bytes.
    if (offset < tableEnd || offset >= size || !ids.insert(id).second) {
      return STG_E_DOCFILECORRUPT;
    }
    offsets.insert(offset);
  }

  PropertySection parsed(fmtid, kCodePageWestern, streamVersion);
  // Drops the code page property the constructor adds, so a set stored without one does not gain
  // one.
  parsed.properties_.clear();
  for (const auto& [id, offset] : table) {
    // The table holds no lengths, so a property runs to the next higher offset, whatever the
    // table's order. With offsets 24 and 40 in a section of size 48, the first gets 16 bytes and
    // the second 8.
    auto next = offsets.upper_bound(offset);
    std::uint32_t end = next == offsets.end() ? size : *next;
    parsed.properties_.push_back({id, std::string(section.substr(offset, end - offset))});
  }
  for (const StoredProperty& p : parsed.properties_) {
    if (p.id != PID_CODEPAGE && p.id != PID_BEHAVIOR) continue;
    // Every name and text of the set depends on these two; one cut short
    // could read differently once padded on rewriting.
    UniquePropVariant v;
    if (FAILED(DecodeTypedValue(p.bytes, kCodePageWestern, v.get()))) {
      return STG_E_DOCFILECORRUPT;
    }
    // The unsigned member gives the right number for either type: code page 65001 stored as a
    // VT_I2 is -535, and the same 16 bits read as 65001.
    if (p.id == PID_CODEPAGE && (v->vt == VT_I2 || v->vt == VT_UI2)) parsed.codePage_ = v->uiVal;
    if (p.id == PID_BEHAVIOR && v->vt == VT_UI4) parsed.caseSensitive_ = (v->ulVal & 1) != 0;
  }
  // Needs its own pass after the one above, because names are decoded with the code page, which
  // may come later in the table than the dictionary.
  for (const StoredProperty& p : parsed.properties_) {
    if (p.id != PID_DICTIONARY) continue;
    HRESULT hr = parsed.ParseDictionary(p.bytes);
    if (FAILED(hr)) return hr;
  }
  parsed.original_ = std::string(section);
  out->emplace(std::move(parsed));
  return S_OK;
}

HRESULT PropertySection::ParseDictionary(std::string_view bytes) {
  ByteReader r(bytes);
  std::uint32_t count = 0;
  // An entry takes at least 8 bytes, so a count beyond this cannot be true.
  if (!r.U32(&count) || count > r.remaining() / 8) return STG_E_DOCFILECORRUPT;
  bool unicode = codePage_ == kCodePageUnicode;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::size_t start = r.position();
    std::uint32_t id = 0, length = 0;
    std::string_view name;
    if (!r.U32(&id) || !r.U32(&length) || IsReserved(id)) return STG_E_DOCFILECORRUPT;
    // In a Unicode set the length counts 16-bit units, and entries are padded to 4 bytes. An entry
    // at position 4 with length 3 ends at 4 + 8 + 6 = 18, so 2 bytes are skipped.
    if (unicode) {
      if (length > r.remaining() / 2 || !r.Bytes(2 * length, &name)) return STG_E_DOCFILECORRUPT;
      r.Skip(std::min((4 - r.position() % 4) % 4, r.remaining()));
    } else if (!r.Bytes(length, &name)) {
      return STG_E_DOCFILECORRUPT;
    }
    // The raw bytes, padding included, are kept so that the entry can be written back unchanged. A
    // name that cannot be converted stays empty, which FindName passes over.
    DictionaryEntry entry{id, "", std::string(bytes.substr(start, r.position() - start))};
    std::string text;
    if (CodePageToUtf8(codePage_, name, &text)) entry.name = text.substr(0, text.find('\0'));
    dictionary_.push_back(std::move(entry));
  }
  return S_OK;
}

std::optional<std::uint32_t> PropertySection::FindName(std::string_view name) const {
  for (const DictionaryEntry& entry : dictionary_) {
    if (!entry.name.empty() && SameName(entry.name, name, caseSensitive_)) return entry.id;
  }
  return std::nullopt;
}

// A missing property is no failure: the result is S_OK with an empty value, so callers must look
// at the type. The dictionary gives the same result because it is not a typed value.
HRESULT PropertySection::Read(std::uint32_t id, PROPVARIANT* value) const {
  PropVariantInit(value);
  if (id == PID_DICTIONARY) return S_OK;
  for (const StoredProperty& p : properties_) {
    if (p.id == id) return DecodeTypedValue(p.bytes, codePage_, value);
  }
  return S_OK;
}

void PropertySection::Store(std::uint32_t id, std::string bytes) {
  // Without this, Serialize would return the old bytes and lose the change.
  original_.clear();
  for (StoredProperty& p : properties_) {
    if (p.id == id) {
      p.bytes = std::move(bytes);
      return;
    }
  }
  // A new dictionary goes first, other new properties last; a replaced property keeps its place.
  auto at = id == PID_DICTIONARY ? properties_.begin() : properties_.end();
  properties_.insert(at, {id, std::move(bytes)});
}

HRESULT PropertySection::Set(std::uint32_t id, const PROPVARIANT& value) {
  if (IsReserved(id)) return E_INVALIDARG;
  std::string bytes;
  HRESULT hr = EncodeTypedValue(value, codePage_, &bytes);
  if (FAILED(hr)) return hr;
  Store(id, std::move(bytes));
  return S_OK;
}

// Returns one more than the highest ordinary identifier in use, or 0 when none is left. Dictionary
// entries count too, since a name may have no property, and reusing its identifier would give that
// name the new value. With properties 1, 2 and 5 and a name for 7, the result is 8; gaps are not
// filled.
std::uint32_t PropertySection::NewIdentifier() const {
  std::uint32_t highest = PID_CODEPAGE;
  for (const StoredProperty& p : properties_) {
    if (p.id < PID_LOCALE) highest = std::max(highest, p.id);
  }
  for (const DictionaryEntry& entry : dictionary_) {
    if (entry.id < PID_LOCALE) highest = std::max(highest, entry.id);
  }
  return highest + 1 < PID_LOCALE ? highest + 1 : 0;
}

// Everything that can be refused is checked before the first change, so a failure leaves the
// section as it was. An existing name keeps its stored spelling and identifier.
HRESULT PropertySection::SetNamed(std::string_view name, const PROPVARIANT& value) {
  if (name.empty()) return STG_E_INVALIDNAME;
  std::optional<std::uint32_t> existing = FindName(name);
  std::string bytes;
  HRESULT hr = EncodeTypedValue(value, codePage_, &bytes);
  if (FAILED(hr)) return hr;
  if (existing) {
    Store(*existing, std::move(bytes));
    return S_OK;
  }

  std::string encoded;
  // A zero inside the name is refused because parsing cuts names at the first zero, and it would
  // read back shorter.
  if (name.find('\0') != std::string_view::npos || !Utf8ToCodePage(codePage_, name, &encoded)) {
    return STG_E_INVALIDNAME;
  }
  bool unicode = codePage_ == kCodePageUnicode;
  // Counts the closing zero: "Rev" in a Unicode set encodes to 6 bytes, giving 6 / 2 + 1 = 4, and
  // its entry takes 8 + 8 = 16 bytes.
  std::size_t characters = (unicode ? encoded.size() / 2 : encoded.size()) + 1;
  if (streamVersion_ == 0 && characters > kMaxNameCharacters) return STG_E_INVALIDNAME;
  std::uint32_t id = NewIdentifier();
  if (id == 0) return STG_E_INSUFFICIENTMEMORY;

  DictionaryEntry entry{id, std::string(name), ""};
  PutU32(&entry.stored, id);
  PutU32(&entry.stored, static_cast<std::uint32_t>(characters));
  entry.stored += encoded;
  entry.stored.append(unicode ? 2 : 1, '\0');
  if (unicode) PadTo4(&entry.stored);
  dictionary_.push_back(std::move(entry));
  Store(PID_DICTIONARY, SerializeDictionary());
  Store(id, std::move(bytes));
  return S_OK;
}

std::string PropertySection::SerializeDictionary() const {
  std::string out;
  PutU32(&out, static_cast<std::uint32_t>(dictionary_.size()));
  for (const DictionaryEntry& entry : dictionary_) out += entry.stored;
  PadTo4(&out);
  return out;
}

std::string PropertySection::Serialize() const {
  if (!original_.empty()) return original_;
  std::string out;
  PutU32(&out, 0);
  PutU32(&out, static_cast<std::uint32_t>(properties_.size()));
  std::size_t table = out.size();
  // Reserves the table, which is filled in as each property's position becomes known. Offsets
  // count from the start of the section, so it can stand anywhere in the stream. With two
  // properties the first starts at 8 + 16 = 24; if it has 6 bytes, the second starts at 32.
  out.append(8 * properties_.size(), '\0');
  for (std::size_t i = 0; i < properties_.size(); ++i) {
    PadTo4(&out);
    PatchU32(&out, table + 8 * i, properties_[i].id);
    PatchU32(&out, table + 8 * i + 4, static_cast<std::uint32_t>(out.size()));
    out += properties_[i].bytes;
  }
  PadTo4(&out);
  PatchU32(&out, 0, static_cast<std::uint32_t>(out.size()));
  return out;
}

PropertySetStream::PropertySetStream() : headerTail_(20, '\0') {}

HRESULT PropertySetStream::Parse(std::string_view bytes, std::optional<PropertySetStream>* out) {
  if (bytes.size() > kMaxPropertySetStreamBytes) return STG_E_INVALIDHEADER;
  ByteReader r(bytes);
  PropertySetStream parsed;
  std::uint16_t byteOrder = 0;
  std::string_view tail;
  std::uint32_t count = 0;
  // The count is checked against the bytes left, so the list reads in the loop cannot fail.
  if (!r.U16(&byteOrder) || byteOrder != kByteOrderMark || !r.U16(&parsed.version_) ||
      parsed.version_ > 1 || !r.Bytes(20, &tail) || !r.U32(&count) ||
      count > r.remaining() / kSectionListEntryBytes) {
    return STG_E_INVALIDHEADER;
  }
  parsed.headerTail_ = std::string(tail);
  std::size_t listEnd = kStreamHeaderBytes + kSectionListEntryBytes * count;
  for (std::uint32_t i = 0; i < count; ++i) {
    GUID fmtid = {};
    std::uint32_t offset = 0;
    r.Guid(&fmtid);
    r.U32(&offset);
    if (offset < listEnd || offset >= bytes.size()) return STG_E_INVALIDHEADER;
    std::optional<PropertySection> section;
    HRESULT hr = PropertySection::Parse(fmtid, bytes.substr(offset), parsed.version_, &section);
    if (FAILED(hr)) return hr;
    parsed.sections_.push_back(std::move(*section));
  }
  out->emplace(std::move(parsed));
  return S_OK;
}

// The pointer goes into the section vector, so a FindOrAdd that inserts a section makes it
// invalid.
PropertySection* PropertySetStream::Find(const GUID& fmtid) {
  for (PropertySection& s : sections_) {
    if (s.fmtid() == fmtid) return &s;
  }
  return nullptr;
}

const PropertySection* PropertySetStream::Find(const GUID& fmtid) const {
  return const_cast<PropertySetStream*>(this)->Find(fmtid);
}

// `index` matters only for a new section and is capped at the end: 1 in an empty stream becomes 0.
// The new section takes the stream's version, which decides whether the name limit applies.
PropertySection* PropertySetStream::FindOrAdd(const GUID& fmtid, std::size_t index) {
  if (PropertySection* found = Find(fmtid)) return found;
  auto at = sections_.begin() + static_cast<std::ptrdiff_t>(std::min(index, sections_.size()));
  return &*sections_.insert(at, PropertySection(fmtid, kCodePageUnicode, version_));
}

std::string PropertySetStream::Serialize() const {
  std::string out;
  PutU16(&out, kByteOrderMark);
  PutU16(&out, version_);
  out += headerTail_;
  PutU32(&out, static_cast<std::uint32_t>(sections_.size()));
  std::size_t list = out.size();
  out.append(kSectionListEntryBytes * sections_.size(), '\0');
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    // An unchanged section is copied as it was and may end off a multiple of 4, so the next is
    // aligned before its offset is noted: one of 50 bytes at 68 ends at 118, and the next starts
    // at 120.
    PadTo4(&out);
    std::string entry;
    PutGuid(&entry, sections_[i].fmtid());
    PutU32(&entry, static_cast<std::uint32_t>(out.size()));
    out.replace(list + kSectionListEntryBytes * i, kSectionListEntryBytes, entry);
    out += sections_[i].Serialize();
  }
  return out;
}

}  // namespace dovetail
