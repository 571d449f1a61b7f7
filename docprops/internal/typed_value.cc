/*
 * Converts one property value between its stored bytes and a PROPVARIANT. Decoding goes from
 * DecodeTypedValue through ReadValue, which takes the type, to ReadPayload; encoding mirrors this
 * with EncodeTypedValue, WriteValue and WritePayload. The payload functions hand a single value,
 * or the elements of a vector in turn, to ElementReader or ElementWriter, whose overloads are
 * picked by the C++ type of the PROPVARIANT member. For values nested in a vector these call back
 * into ReadValue or WriteValue. Decoded memory belongs to the output value, and ReadValue clears
 * that value when its payload cannot be read.
 */
#include "docprops/internal/typed_value.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "docprops/internal/byte_reader.h"
#include "docprops/storage_errors.h"
#include "platform/code_page.h"

namespace dovetail {

namespace {

// Values of VT_VARIANT vectors may hold vectors of values again; this bounds it.
constexpr int kMaxNesting = 4;

// Copies `count` elements into task memory and adds a zero one, which ends text and is harmless
// after binary data. The extra element also means that an empty input still gets an allocation, so
// callers can take null as out of memory.
template <typename C>
C* TaskCopy(const C* data, std::size_t count) {
  auto* copy = static_cast<C*>(CoTaskMemAlloc((count + 1) * sizeof(C)));
  if (copy == nullptr) return nullptr;
  if (count > 0) std::memcpy(copy, data, count * sizeof(C));
  copy[count] = 0;
  return copy;
}

// Skips the padding after a variable-sized value; a short tail is tolerated.
void SkipPadding(ByteReader& r) {
  // Counts from the start of the reader's bytes: at position 13 it skips 3, at 12 none. Values
  // nested in a vector start on a multiple of 4, so this agrees with the writer, which pads from
  // the start of each value.
  std::size_t pad = (4 - r.position() % 4) % 4;
  r.Skip(pad < r.remaining() ? pad : r.remaining());
}

// Text stored as an 8-bit string in the code page: a byte count, the bytes
// (ending with a zero character), padding.
bool ReadCodePageText(ByteReader& r, std::uint16_t codePage, std::string* utf8) {
  std::uint32_t size = 0;
  std::string_view bytes;
  if (!r.U32(&size) || !r.Bytes(size, &bytes)) return false;
  SkipPadding(r);
  if (codePage == kCodePageUnicode) {
    // In the Unicode code page the same field holds UTF-16, but its count is still in bytes.
    std::u16string text = Utf16FromLittleEndian(bytes);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    *utf8 = Utf8FromUtf16(text);
    return true;
  }
  // Cuts at the first zero. Without one, find returns npos and the whole field is taken, so text
  // lacking its terminator is accepted.
  bytes = bytes.substr(0, bytes.find('\0'));
  return CodePageToUtf8(codePage, bytes, utf8);
}

void WriteCodePageText(std::string_view encoded, std::uint16_t codePage, std::string* out) {
  std::size_t start = out->size();
  // The terminator is one character of the code page and is counted in bytes: "B.2" is stored with
  // 4 in an 8-bit code page and with 8 in the Unicode one.
  std::size_t terminator = codePage == kCodePageUnicode ? 2 : 1;
  PutU32(out, static_cast<std::uint32_t>(encoded.size() + terminator));
  out->append(encoded);
  out->append(terminator, '\0');
  PadTo4(out, start);
}

// Text stored as UTF-16: a character count, the characters with a zero one, padding.
bool ReadUnicodeText(ByteReader& r, std::u16string* text) {
  std::uint32_t length = 0;
  std::string_view bytes;
  // The limit is checked by division before doubling: a length of 0x80000000 would double to 0 in
  // 32 bits and pass as an empty string.
  if (!r.U32(&length) || length > r.remaining() / 2 || !r.Bytes(2 * length, &bytes)) {
    return false;
  }
  SkipPadding(r);
  *text = Utf16FromLittleEndian(bytes);
  // Drops the terminator and whatever follows it; c_str() guarantees a zero to stop at even if
  // none was stored.
  text->resize(std::char_traits<char16_t>::length(text->c_str()));
  return true;
}

void WriteUnicodeText(std::u16string_view text, std::string* out) {
  std::size_t start = out->size();
  PutU32(out, static_cast<std::uint32_t>(text.size() + 1));
  out->append(LittleEndianFromUtf16(text));
  out->append(2, '\0');
  PadTo4(out, start);
}

std::size_t Length(const char16_t* s) {
  return s == nullptr ? 0 : std::char_traits<char16_t>::length(s);
}

// Reads one element of a value; `vt` tells text kinds apart that share a C++ type.
struct ElementReader {
  ByteReader& r;
  std::uint16_t codePage = 0;
  VARTYPE vt;
  int depth;

  template <typename T>
    requires std::is_integral_v<T>
  bool operator()(T* v) {
    // Chooses the unsigned type by size alone, so that differently named integer types of equal
    // width share one reader. The cast then restores the sign: 0xFED4 read for a 16-bit signed
    // value becomes -300.
    std::conditional_t<sizeof(T) == 1, std::uint8_t,
        std::conditional_t<sizeof(T) == 2, std::uint16_t,
            std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>> raw = 0;
    if (!Read(&raw)) return false;
    *v = static_cast<T>(raw);
    return true;
  }
  bool operator()(float* v) {
    std::uint32_t raw = 0;
    if (!r.U32(&raw)) return false;
    *v = std::bit_cast<float>(raw);
    return true;
  }
  bool operator()(double* v) {
    std::uint64_t raw = 0;
    if (!r.U64(&raw)) return false;
    *v = std::bit_cast<double>(raw);
    return true;
  }
  bool operator()(CY* v) { return (*this)(&v->int64); }
  bool operator()(FILETIME* v) { return r.U32(&v->dwLowDateTime) && r.U32(&v->dwHighDateTime); }
  bool operator()(CLSID* v) { return r.Guid(v); }
  bool operator()(DECIMAL* v) {
    // The fields are read one by one in stored order, 2 + 1 + 1 + 4 + 8 = 16 bytes; the writer
    // must keep the same order.
    return r.U16(&v->wReserved) && r.U8(&v->scale) && r.U8(&v->sign) && r.U32(&v->Hi32) &&
           r.U64(&v->Lo64);
  }
  bool operator()(LPSTR* v) {
    std::string text;
    if (!ReadCodePageText(r, codePage, &text)) return false;
    *v = TaskCopy(text.data(), text.size());
    return *v != nullptr;
  }
  bool operator()(char16_t** v) {
    // VT_BSTR and VT_LPWSTR share this C++ type but not their stored form: the first is code page
    // text with a byte count, the second UTF-16 with a character count. They also need different
    // allocators, hence the BSTR here.
    if (vt == VT_BSTR) {
      std::string text;
      if (!ReadCodePageText(r, codePage, &text)) return false;
      *v = BstrFromUtf8(text);
    } else {
      std::u16string text;
      if (!ReadUnicodeText(r, &text)) return false;
      *v = TaskCopy(text.data(), text.size());
    }
    return *v != nullptr;
  }
  bool operator()(BLOB* v) {
    std::string_view bytes;
    if (!r.U32(&v->cbSize) || !r.Bytes(v->cbSize, &bytes)) return false;
    SkipPadding(r);
    v->pBlobData = TaskCopy(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return v->pBlobData != nullptr;
  }
  bool operator()(CLIPDATA* v) {
    std::string_view bytes;
    std::uint32_t format = 0;
    // The size includes the 4-byte format, so 7 means 3 bytes of data. Refusing less than 4 keeps
    // the subtraction from wrapping round to a huge length.
    if (!r.U32(&v->cbSize) || v->cbSize < 4 || !r.U32(&format) ||
        !r.Bytes(v->cbSize - 4, &bytes)) {
      return false;
    }
    SkipPadding(r);
    v->ulClipFmt = static_cast<std::int32_t>(format);
    v->pClipData = TaskCopy(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return v->pClipData != nullptr;
  }
  bool operator()(PROPVARIANT* v);

  bool Read(std::uint8_t* v) { return r.U8(v); }
  bool Read(std::uint16_t* v) { return r.U16(v); }
  bool Read(std::uint32_t* v) { return r.U32(v); }
  bool Read(std::uint64_t* v) { return r.U64(v); }
};

// The fewest stored bytes of one vector element, to refuse counts the data cannot hold.
template <typename T>
constexpr std::size_t MinimumBytes() {
  // For example, 4 remaining bytes can hold at most two VT_I2 elements, so a larger count is
  // refused before memory is allocated for it.
  if constexpr (std::is_arithmetic_v<T>) return sizeof(T);
  else if constexpr (std::is_same_v<T, CY> || std::is_same_v<T, FILETIME>) return 8;
  else if constexpr (std::is_same_v<T, CLSID>) return 16;
  else if constexpr (std::is_same_v<T, CLIPDATA>) return 8;
  else return 4;  // text and values: at least a count or a type
}

bool ReadValue(ByteReader& r, std::uint16_t codePage, int depth, PROPVARIANT* out);

// Reads the value of type `vt` (its type already read) into `*out`, whose
// vt is set; on failure what was read is owned by `*out` for clearing.
bool ReadPayload(ByteReader& r, std::uint16_t codePage, int depth, PROPVARIANT* out) {
  VARTYPE vt = out->vt;
  if ((vt & VT_VECTOR) != 0) {
    ElementReader element{r, codePage, static_cast<VARTYPE>(vt & ~VT_VECTOR), depth};
    // Stays false unless the visitor reaches its end, since the early returns below leave only the
    // lambda.
    bool ok = false;
    VisitVectorArray(out, [&](auto& array) {
      using Elem = std::remove_pointer_t<decltype(array.pElems)>;
      std::uint32_t count = 0;
      if (!r.U32(&count) || count > r.remaining() / MinimumBytes<Elem>()) return;
      array.pElems = static_cast<Elem*>(CoTaskMemAlloc(count * sizeof(Elem)));
      if (array.pElems == nullptr) return;
      // Zeroed so that an element whose reading stops early holds null pointers, and a nested
      // value whose type cannot be read is still VT_EMPTY.
      std::memset(static_cast<void*>(array.pElems), 0, count * sizeof(Elem));
      for (std::uint32_t i = 0; i < count; ++i) {
        if (!element(&array.pElems[i])) return;
        // Raised only after the element is complete, so that clearing after a failure visits
        // finished elements and no others. A nested value that fails has already cleared itself in
        // ReadValue.
        array.cElems = i + 1;
      }
      ok = true;
    });
    return ok;
  }
  ElementReader element{r, codePage, vt, depth};
  switch (vt) {
    case VT_EMPTY: case VT_NULL: return true;
    case VT_I1: return element(&out->cVal);
    case VT_UI1: return element(&out->bVal);
    case VT_I2: return element(&out->iVal);
    case VT_UI2: return element(&out->uiVal);
    case VT_BOOL: return element(&out->boolVal);
    // The types grouped in one case share the layout of one union member, so VT_ERROR can go
    // through lVal, and VT_DATE below through dblVal.
    case VT_I4: case VT_INT: case VT_ERROR: return element(&out->lVal);
    case VT_UI4: case VT_UINT: return element(&out->ulVal);
    case VT_I8: return element(&out->hVal);
    case VT_UI8: return element(&out->uhVal);
    case VT_R4: return element(&out->fltVal);
    case VT_R8: case VT_DATE: return element(&out->dblVal);
    case VT_CY: return element(&out->cyVal);
    case VT_DECIMAL: return element(&out->decVal);
    case VT_FILETIME: return element(&out->filetime);
    case VT_LPSTR: return element(&out->pszVal);
    case VT_LPWSTR: return element(&out->pwszVal);
    case VT_BSTR: return element(&out->bstrVal);
    case VT_BLOB: case VT_BLOB_OBJECT: return element(&out->blob);
    case VT_CLSID: {
      out->puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
      return out->puuid != nullptr && element(out->puuid);
    }
    case VT_CF: {
      out->pclipdata = static_cast<CLIPDATA*>(CoTaskMemAlloc(sizeof(CLIPDATA)));
      if (out->pclipdata == nullptr) return false;
      // Reading may fail before pClipData is set, and clearing the value then releases that
      // pointer, so it must be null and not left over memory. A CLSID holds no pointer and does
      // not need this.
      std::memset(out->pclipdata, 0, sizeof(CLIPDATA));
      return element(out->pclipdata);
    }
    default:
      return true;  // indirect and array values: their type only
  }
}

bool ElementReader::operator()(PROPVARIANT* v) {
  // The outermost value has depth 0, so values down to depth 4 are read, and a vector at depth 4
  // cannot hold further values. This bounds the recursion that the input can cause.
  return depth < kMaxNesting && ReadValue(r, codePage, depth + 1, v);
}

bool ReadValue(ByteReader& r, std::uint16_t codePage, int depth, PROPVARIANT* out) {
  std::uint16_t type = 0, padding = 0;
  // Returns before `*out` is touched, so callers pass a value that is already empty:
  // DecodeTypedValue initializes it and ReadPayload zeroes its elements.
  if (!r.U16(&type) || !r.U16(&padding) || !IsPropVariantType(type)) return false;
  PropVariantInit(out);
  out->vt = type;
  bool ok = ReadPayload(r, codePage, depth, out);
  // Moves to the next multiple of 4, where the next value of a VT_VARIANT vector starts. A VT_I2
  // takes 4 + 2 bytes, so 2 are skipped.
  SkipPadding(r);
  if (!ok) PropVariantClear(out);
  return ok;
}

// Appends one element of a value; `vt` tells text kinds apart.
struct ElementWriter {
  std::string* out;
  std::uint16_t codePage = 0;
  VARTYPE vt;

  template <typename T>
    requires std::is_integral_v<T>
  bool operator()(const T& v) {
    // Writes the low byte first whatever the byte order of the machine. Widening repeats the sign,
    // but only sizeof(T) bytes are taken: a 16-bit -300 gives D4 FE.
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      out->push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
    }
    return true;
  }
  bool operator()(const float& v) { return (*this)(std::bit_cast<std::uint32_t>(v)); }
  bool operator()(const double& v) { return (*this)(std::bit_cast<std::uint64_t>(v)); }
  bool operator()(const CY& v) { return (*this)(v.int64); }
  bool operator()(const FILETIME& v) {
    return (*this)(v.dwLowDateTime) && (*this)(v.dwHighDateTime);
  }
  bool operator()(const CLSID& v) {
    PutGuid(out, v);
    return true;
  }
  bool operator()(const DECIMAL& v) {
    return (*this)(v.wReserved) && (*this)(v.scale) && (*this)(v.sign) && (*this)(v.Hi32) &&
           (*this)(v.Lo64);
  }
  // A null pointer is stored as empty text, which reads back as an empty string and not as null.
  bool operator()(const LPSTR& v) { return Text(v == nullptr ? "" : v); }
  bool operator()(char16_t* const& v) {
    // A BSTR carries its own length, so zeros inside it are written too, although reading stops at
    // the first of them. Both lengths are 0 for null.
    std::u16string_view text(v == nullptr ? u"" : v, vt == VT_BSTR ? SysStringLen(v) : Length(v));
    if (vt == VT_BSTR) return Text(Utf8FromUtf16(text));
    WriteUnicodeText(text, out);
    return true;
  }
  bool operator()(const BLOB& v) {
    std::size_t start = out->size();
    PutU32(out, v.cbSize);
    // May return after the size was appended; EncodeTypedValue discards such partial output.
    if (v.cbSize > 0 && v.pBlobData == nullptr) return false;
    out->append(reinterpret_cast<const char*>(v.pBlobData), v.cbSize);
    PadTo4(out, start);
    return true;
  }
  bool operator()(const CLIPDATA& v) {
    // Applies the reader's minimum of 4, without which cbSize - 4 below would wrap. A size of
    // exactly 4 is a format without data and needs no pointer.
    if (v.cbSize < 4 || (v.cbSize > 4 && v.pClipData == nullptr)) return false;
    std::size_t start = out->size();
    PutU32(out, v.cbSize);
    PutU32(out, static_cast<std::uint32_t>(v.ulClipFmt));
    out->append(reinterpret_cast<const char*>(v.pClipData), v.cbSize - 4);
    PadTo4(out, start);
    return true;
  }
  bool operator()(const PROPVARIANT& v);

  bool Text(std::string_view utf8) {
    std::string encoded;
    if (!Utf8ToCodePage(codePage, utf8, &encoded)) return false;
    WriteCodePageText(encoded, codePage, out);
    return true;
  }
};

bool WriteValue(const PROPVARIANT& value, std::uint16_t codePage, std::string* out);

bool ElementWriter::operator()(const PROPVARIANT& v) { return WriteValue(v, codePage, out); }

bool WritePayload(const PROPVARIANT& value, std::uint16_t codePage, std::string* out) {
  VARTYPE vt = value.vt;
  if ((vt & VT_VECTOR) != 0) {
    ElementWriter element{out, codePage, static_cast<VARTYPE>(vt & ~VT_VECTOR)};
    bool ok = true;
    VisitVectorArray(&value, [&](const auto& array) {
      // A vector without an array is stored as empty, whatever its count says.
      std::uint32_t count = array.pElems == nullptr ? 0 : array.cElems;
      PutU32(out, count);
      for (std::uint32_t i = 0; i < count && ok; ++i) ok = element(array.pElems[i]);
    });
    return ok;
  }
  ElementWriter element{out, codePage, vt};
  switch (vt) {
    case VT_EMPTY: case VT_NULL: return true;
    case VT_I1: return element(value.cVal);
    case VT_UI1: return element(value.bVal);
    case VT_I2: return element(value.iVal);
    case VT_UI2: return element(value.uiVal);
    // Any nonzero value is stored as FF FF. The cast picks the 2-byte form, as the conditional
    // alone is an int and would take 4 bytes. Elements of a boolean vector do not pass here and
    // are written as they are.
    case VT_BOOL: return element(static_cast<std::int16_t>(value.boolVal != 0 ? -1 : 0));
    case VT_I4: case VT_INT: case VT_ERROR: return element(value.lVal);
    case VT_UI4: case VT_UINT: return element(value.ulVal);
    case VT_I8: return element(value.hVal);
    case VT_UI8: return element(value.uhVal);
    case VT_R4: return element(value.fltVal);
    case VT_R8: case VT_DATE: return element(value.dblVal);
    case VT_CY: return element(value.cyVal);
    case VT_DECIMAL: return element(value.decVal);
    case VT_FILETIME: return element(value.filetime);
    case VT_LPSTR: return element(value.pszVal);
    case VT_LPWSTR: return element(value.pwszVal);
    case VT_BSTR: return element(value.bstrVal);
    case VT_BLOB: case VT_BLOB_OBJECT: return element(value.blob);
    case VT_CLSID: return value.puuid != nullptr && element(*value.puuid);
    case VT_CF: return value.pclipdata != nullptr && element(*value.pclipdata);
    default: return false;  // indirect and array values have no stored form here
  }
}

bool WriteValue(const PROPVARIANT& value, std::uint16_t codePage, std::string* out) {
  if (!IsPropVariantType(value.vt)) return false;
  // Padding is measured from here and not from the start of `*out`, so the result does not depend
  // on what was written before. The type and its padding take 4 bytes, so VT_EMPTY is stored in
  // just those.
  std::size_t start = out->size();
  PutU16(out, value.vt);
  PutU16(out, 0);
  bool ok = WritePayload(value, codePage, out);
  PadTo4(out, start);
  return ok;
}

}  // namespace

HRESULT DecodeTypedValue(std::string_view bytes, std::uint16_t codePage, PROPVARIANT* out) {
  PropVariantInit(out);
  std::uint16_t type = 0;
  ByteReader peek(bytes);
  // Looks at the outermost type alone, to tell an undefined type from damaged data. Bytes too
  // short for a type fall through to ReadValue and count as corrupt, as does an undefined type
  // nested in a vector.
  if (peek.U16(&type) && !IsPropVariantType(type)) return DISP_E_BADVARTYPE;
  // A second reader starts again at the type, because ReadValue reads it itself and counts padding
  // from the start of the value.
  ByteReader r(bytes);
  return ReadValue(r, codePage, 0, out) ? S_OK : STG_E_DOCFILECORRUPT;
}

HRESULT EncodeTypedValue(const PROPVARIANT& value, std::uint16_t codePage, std::string* out) {
  // Encoding goes to a separate string first, since the writers can fail after appending part of a
  // value, for instance at the last text of a vector.
  std::string encoded;
  if (!WriteValue(value, codePage, &encoded)) return STG_E_INVALIDPARAMETER;
  out->append(encoded);
  return S_OK;
}

}  // namespace dovetail
