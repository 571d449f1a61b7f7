/*
 * Checks the stored form of property values and of whole property set streams, mostly against
 * bytes assembled by hand. The helpers build from the inside out: value bytes go into Section,
 * sections go into Stream, and the result is parsed, damaged or changed and then serialized again.
 * Because the layout is fixed, the tests address single fields by their byte offset, so a change
 * to a helper or to the order of properties moves those offsets. Reparsing the serialized stream
 * shows what was really written, not only what the object holds in memory.
 */
#include "docprops/internal/property_set_stream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "docprops/internal/byte_reader.h"
#include "docprops/internal/typed_value.h"
#include "docprops/storage_errors.h"
#include "platform/code_page.h"

namespace dovetail {
namespace {

// Takes int rather than char so that values such as 0xFE can stand in a braced list; as char they
// would be a narrowing error where char is signed.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// A section holding `properties` (identifier, stored bytes) in this order.
std::string Section(const std::vector<std::pair<std::uint32_t, std::string>>& properties) {
  std::string out;
  // The size field is a placeholder until the values are in place, since the size covers the whole
  // section, header and table included.
  PutU32(&out, 0);
  PutU32(&out, static_cast<std::uint32_t>(properties.size()));
  std::size_t table = out.size();
  out.append(8 * properties.size(), '\0');
  for (std::size_t i = 0; i < properties.size(); ++i) {
    PatchU32(&out, table + 8 * i, properties[i].first);
    // The offset is taken just before the value is appended and counts from the start of the
    // section. With two properties the first value lies at 8 + 2 * 8 = 24.
    PatchU32(&out, table + 8 * i + 4, static_cast<std::uint32_t>(out.size()));
    out += properties[i].second;
  }
  PatchU32(&out, 0, static_cast<std::uint32_t>(out.size()));
  return out;
}

std::string Stream(const std::vector<std::pair<GUID, std::string>>& sections) {
  std::string out = Bytes({0xFE, 0xFF, 0, 0});
  out.append(20, '\0');
  PutU32(&out, static_cast<std::uint32_t>(sections.size()));
  // Section offsets count from the start of the stream, unlike property offsets. The fixed part is
  // 28 bytes and each list entry 20, so one section starts at 48 and the first of two at 68.
  std::size_t offset = out.size() + 20 * sections.size();
  for (const auto& [fmtid, bytes] : sections) {
    PutGuid(&out, fmtid);
    PutU32(&out, static_cast<std::uint32_t>(offset));
    offset += bytes.size();
  }
  for (const auto& section : sections) out += section.second;
  return out;
}

// A VT_I2 value, low byte first: 1252 is 0x04E4 and gives E4 04 after the type, then two bytes of
// padding.
std::string CodePage(std::uint16_t cp) { return Bytes({2, 0, 0, 0, cp & 0xFF, cp >> 8, 0, 0}); }

// Dictionary of names in an 8-bit code page.
std::string Dictionary(const std::vector<std::pair<std::uint32_t, std::string>>& names) {
  std::string out;
  PutU32(&out, static_cast<std::uint32_t>(names.size()));
  for (const auto& [id, name] : names) {
    PutU32(&out, id);
    // The length counts the closing zero, so "Rev" is stored with 4. Entries follow each other
    // without padding; only the dictionary as a whole is padded.
    PutU32(&out, static_cast<std::uint32_t>(name.size() + 1));
    out += name;
    out.push_back('\0');
  }
  PadTo4(&out);
  return out;
}

std::string Encoded(const PROPVARIANT& v, std::uint16_t codePage) {
  std::string out;
  EXPECT_EQ(EncodeTypedValue(v, codePage, &out), S_OK) << v.vt;
  return out;
}

TEST(TypedValue, EveryTypeRoundTrips) {
  // Static, so that the lambdas below can name these without capturing them. The values only
  // borrow this storage, which is why they are plain PROPVARIANTs that are not cleared.
  static char text[] = "Größe";
  static char16_t wide[] = u"Größe";
  static std::uint8_t blobBytes[] = {1, 2, 3, 4, 5};
  static CLSID clsid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  // The size 7 covers the 4-byte format and 3 bytes of data, so only the first three blob bytes
  // are stored.
  static CLIPDATA clip = {7, -1, blobBytes};
  static std::int16_t shorts[] = {1, -2, 3};
  static char* texts[] = {text, text};
  static PROPVARIANT inner[2];
  PropVariantInit(&inner[0]);
  inner[0].vt = VT_I4;
  inner[0].lVal = 9;
  PropVariantInit(&inner[1]);
  inner[1].vt = VT_LPWSTR;
  inner[1].pwszVal = wide;

  std::vector<PROPVARIANT> values;
  auto add = [&](VARTYPE vt, auto set) {
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = vt;
    set(v);
    values.push_back(v);
  };
  add(VT_EMPTY, [](PROPVARIANT&) {});
  add(VT_I1, [](PROPVARIANT& v) { v.cVal = -5; });
  add(VT_UI1, [](PROPVARIANT& v) { v.bVal = 250; });
  add(VT_I2, [](PROPVARIANT& v) { v.iVal = -300; });
  add(VT_UI2, [](PROPVARIANT& v) { v.uiVal = 60000; });
  add(VT_I4, [](PROPVARIANT& v) { v.lVal = -70000; });
  add(VT_UI4, [](PROPVARIANT& v) { v.ulVal = 4000000000u; });
  add(VT_ERROR, [](PROPVARIANT& v) { v.scode = E_FAIL; });
  add(VT_I8, [](PROPVARIANT& v) { v.hVal = -5000000000ll; });
  add(VT_UI8, [](PROPVARIANT& v) { v.uhVal = 18000000000000000000ull; });
  add(VT_R4, [](PROPVARIANT& v) { v.fltVal = 1.5f; });
  add(VT_R8, [](PROPVARIANT& v) { v.dblVal = 12.75; });
  add(VT_DATE, [](PROPVARIANT& v) { v.date = 44259.5; });
  add(VT_CY, [](PROPVARIANT& v) { v.cyVal.int64 = 123456; });
  // This is entry 14 of the list, which the check of the stored boolean below picks by index; an
  // insertion above it shifts that index.
  add(VT_BOOL, [](PROPVARIANT& v) { v.boolVal = VARIANT_TRUE; });
  add(VT_DECIMAL, [](PROPVARIANT& v) { v.decVal = {0, 2, 0x80, 1, 12345}; });
  add(VT_FILETIME, [](PROPVARIANT& v) { v.filetime = {0, 0}; });  // zero stays zero
  add(VT_CLSID, [](PROPVARIANT& v) { v.puuid = &clsid; });
  add(VT_CF, [](PROPVARIANT& v) { v.pclipdata = &clip; });
  add(VT_BLOB, [](PROPVARIANT& v) { v.blob = {5, blobBytes}; });
  add(VT_LPSTR, [](PROPVARIANT& v) { v.pszVal = text; });
  add(VT_LPWSTR, [](PROPVARIANT& v) { v.pwszVal = wide; });
  add(VT_VECTOR | VT_I2, [](PROPVARIANT& v) { v.cai = {3, shorts}; });
  add(VT_VECTOR | VT_LPSTR, [](PROPVARIANT& v) { v.calpstr = {2, texts}; });
  add(VT_VECTOR | VT_VARIANT, [](PROPVARIANT& v) { v.capropvar = {2, inner}; });

  for (std::uint16_t codePage : {kCodePageWestern, kCodePageUnicode, kCodePageUtf8}) {
    for (const PROPVARIANT& v : values) {
      SCOPED_TRACE(::testing::Message() << "vt " << v.vt << " code page " << codePage);
      std::string stored = Encoded(v, codePage);
      EXPECT_EQ(stored.size() % 4, 0u);
      UniquePropVariant decoded;
      ASSERT_EQ(DecodeTypedValue(stored, codePage, decoded.get()), S_OK);
      EXPECT_EQ(decoded->vt, v.vt);
      // Encoding the decoded value again compares everything behind its pointers too, nested
      // values included, without a comparison for each type.
      EXPECT_EQ(Encoded(*decoded, codePage), stored);
    }
  }
  // The stored forms other programs write.
  EXPECT_EQ(Encoded(values[14], kCodePageUtf8), Bytes({0x0B, 0, 0, 0, 0xFF, 0xFF, 0, 0}));
  PROPVARIANT rev;
  PropVariantInit(&rev);
  rev.vt = VT_LPSTR;
  char revText[] = "B.2";
  rev.pszVal = revText;
  EXPECT_EQ(Encoded(rev, kCodePageUtf8),
            Bytes({0x1E, 0, 0, 0, 4, 0, 0, 0, 'B', '.', '2', 0}));
}

TEST(TypedValue, ValuesLongerThanTheirBytesAreRefused) {
  // Each input breaks a different check: a text count of 0x7FFFFFFF, a VT_I2 vector count of
  // 0xFFFFFFFF with 4 bytes left, and a clipboard size of 2 that cannot cover its own format
  // field.
  std::string huge = Bytes({0x1E, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0, 0, 0});
  std::string hugeVector = Bytes({0x02, 0x10, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0});
  std::string shortClip = Bytes({0x47, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
  std::string unknownType = Bytes({0xFF, 0x0F, 0, 0});
  std::string nested;  // vectors of values inside vectors of values, deeper than allowed
  for (int i = 0; i < 8; ++i) nested += Bytes({0x0C, 0x10, 0, 0, 1, 0, 0, 0});
  // The single byte is too short to hold a type, so it counts as damaged data and not as an
  // unknown type.
  for (const std::string& bytes : {huge, hugeVector, shortClip, nested, std::string("\x03")}) {
    UniquePropVariant v;
    EXPECT_EQ(DecodeTypedValue(bytes, kCodePageWestern, v.get()), STG_E_DOCFILECORRUPT);
    EXPECT_EQ(v->vt, VT_EMPTY);
  }
  UniquePropVariant v;
  EXPECT_EQ(DecodeTypedValue(unknownType, kCodePageWestern, v.get()), DISP_E_BADVARTYPE);
}

TEST(PropertySetStream, DamagedStreamsAreRefused) {
  std::string section = Section({{1, CodePage(1252)}, {0, Dictionary({{2, "Rev"}})}});
  std::string good = Stream({{FMTID_UserDefinedProperties, section}});
  std::optional<PropertySetStream> parsed;
  ASSERT_EQ(PropertySetStream::Parse(good, &parsed), S_OK);

  // The offsets follow from the helpers: the section starts at 48, its property count is at 52,
  // the table at 56 and the values at 72. The code page takes 8 bytes, so the dictionary starts at
  // 80 and the length of its first name is at 88. The property count 0x20000000 is chosen so that
  // times 8 it is 2^32, which wraps to 0 in 32 bits.
  struct Case {
    const char* name;
    std::size_t offset;  // of a 32-bit field in `good`
    std::uint32_t value;
    HRESULT expected;
  } cases[] = {
      {"byte order", 0, 0xFFFF, STG_E_INVALIDHEADER},
      {"section count larger than the stream", 24, 1000, STG_E_INVALIDHEADER},
      {"section offset past the end", 44, 4000, STG_E_INVALIDHEADER},
      {"section size larger than the stream", 48, 4000, STG_E_INVALIDHEADER},
      {"property count larger than the set", 52, 0x20000000, STG_E_INVALIDHEADER},
      {"property offset past the set", 60, 4000, STG_E_DOCFILECORRUPT},
      {"code page cut short", 72, VT_I8, STG_E_DOCFILECORRUPT},
      {"dictionary count larger than the set", 72 + 8, 0x10000000, STG_E_DOCFILECORRUPT},
      {"dictionary name longer than the set", 72 + 16, 0x7FFFFFF0, STG_E_DOCFILECORRUPT},
  };
  for (const Case& c : cases) {
    std::string damaged = good;
    PatchU32(&damaged, c.offset, c.value);
    parsed.reset();
    EXPECT_EQ(PropertySetStream::Parse(damaged, &parsed), c.expected) << c.name;
    EXPECT_FALSE(parsed.has_value());
  }
  // The last section ends exactly at the end of the 96 bytes, so every shorter prefix lacks
  // something the headers promise.
  for (std::size_t n = 0; n < good.size(); ++n) {
    parsed.reset();
    EXPECT_TRUE(FAILED(PropertySetStream::Parse(good.substr(0, n), &parsed))) << n;
  }
}

TEST(PropertySetStream, SettingKeepsWhatWasNotSet) {
  std::string opaque = Bytes({0x42, 0, 0, 0, 3, 0, 0, 0, 'x', 'y', 'z', 0});  // VT_STREAM
  std::string standard = Section({{1, CodePage(1252)}, {2, opaque}});
  // The dictionary comes before the code page its names are written in, so parsing cannot depend
  // on the order of the table.
  std::string user = Section({{0, Dictionary({{2, "Rev"}, {5, "Other"}})},
                              {1, CodePage(1252)},
                              {2, Bytes({0x1E, 0, 0, 0, 2, 0, 0, 0, 'A', 0, 0, 0})},
                              {5, opaque}});
  std::string stored =
      Stream({{FMTID_DocSummaryInformation, standard}, {FMTID_UserDefinedProperties, user}});
  std::optional<PropertySetStream> parsed;
  ASSERT_EQ(PropertySetStream::Parse(stored, &parsed), S_OK);
  EXPECT_EQ(parsed->Serialize(), stored);  // nothing set: byte for byte

  PropertySection* set = parsed->Find(FMTID_UserDefinedProperties);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->FindName("REV"), 2u);
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_LPWSTR;
  char16_t c[] = u"C";
  value.pwszVal = c;
  // Matches the stored "Rev" without regard to case, so property 2 is replaced and no name is
  // added.
  ASSERT_EQ(set->SetNamed("rev", value), S_OK);
  ASSERT_EQ(set->SetNamed("Added", value), S_OK);
  EXPECT_EQ(set->Set(PID_CODEPAGE, value), E_INVALIDARG);

  std::string rewritten = parsed->Serialize();
  // The first section starts at 28 + 2 * 20 = 68. It must come out unchanged although the section
  // after it was rewritten with a new size.
  EXPECT_EQ(rewritten.substr(68, standard.size()), standard);
  std::optional<PropertySetStream> reparsed;
  ASSERT_EQ(PropertySetStream::Parse(rewritten, &reparsed), S_OK);
  const PropertySection* after = reparsed->Find(FMTID_UserDefinedProperties);
  EXPECT_EQ(after->FindName("Rev"), 2u);
  EXPECT_EQ(after->FindName("Added"), 6u);  // after the highest identifier in use
  UniquePropVariant read;
  ASSERT_EQ(after->Read(6, read.get()), S_OK);
  EXPECT_EQ(std::u16string(read->pwszVal), u"C");
  for (const StoredProperty& p : after->properties()) {
    if (p.id == 5) {
      EXPECT_EQ(p.bytes, opaque);
    }
  }
  // "Rev", "Other" and the new "Added"; setting "rev" did not make a second entry.
  EXPECT_EQ(after->dictionary().size(), 3u);
  EXPECT_EQ(after->dictionary()[0].stored, set->dictionary()[0].stored);
}

TEST(PropertySetStream, NewSetsUseUnicodeNames) {
  PropertySetStream stream;
  // Index 1 is past the end of a stream without sections, so the new section becomes the last and
  // only one.
  PropertySection* set = stream.FindOrAdd(FMTID_UserDefinedProperties, 1);
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_I4;
  value.lVal = 3;
  ASSERT_EQ(set->SetNamed("Größe", value), S_OK);
  ASSERT_EQ(set->SetNamed(std::string(200, 'n'), value), STG_E_INVALIDNAME);
  std::optional<PropertySetStream> reparsed;
  ASSERT_EQ(PropertySetStream::Parse(stream.Serialize(), &reparsed), S_OK);
  const PropertySection* after = reparsed->Find(FMTID_UserDefinedProperties);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->codePage(), kCodePageUnicode);
  // Identifiers 0 and 1 belong to the dictionary and the code page, which leaves 2 as the first
  // for a named property.
  ASSERT_EQ(after->FindName("Größe"), 2u);
  EXPECT_EQ(after->dictionary()[0].stored.size() % 4, 0u);
}

}  // namespace
}  // namespace dovetail
