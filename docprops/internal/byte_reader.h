// Bounds-checked little-endian reading of a byte range, and the matching
// appending writer. Every read either succeeds whole or leaves the reader
// failed; nothing is read outside the range.
#ifndef DOVETAIL_DOCPROPS_INTERNAL_BYTE_READER_H_
#define DOVETAIL_DOCPROPS_INTERNAL_BYTE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation/guid.h"

namespace dovetail {

class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }

  bool U8(std::uint8_t* v) { return Fixed(v, 1); }
  bool U16(std::uint16_t* v) { return Fixed(v, 2); }
  bool U32(std::uint32_t* v) { return Fixed(v, 4); }
  bool U64(std::uint64_t* v) { return Fixed(v, 8); }
  bool Guid(GUID* g) {
    if (remaining() < 16) return false;
    U32(&g->Data1);
    U16(&g->Data2);
    U16(&g->Data3);
    for (std::uint8_t& b : g->Data4) U8(&b);
    return true;
  }
  // The next `n` bytes; false when fewer remain.
  bool Bytes(std::size_t n, std::string_view* out) {
    if (n > remaining()) return false;
    *out = bytes_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  bool Skip(std::size_t n) {
    std::string_view ignored;
    return Bytes(n, &ignored);
  }

 private:
  template <typename T>
  bool Fixed(T* v, std::size_t n) {
    if (n > remaining()) return false;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
      value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes_[pos_ + i])) << (8 * i);
    }
    pos_ += n;
    *v = static_cast<T>(value);
    return true;
  }

  std::string_view bytes_;
  std::size_t pos_ = 0;
};

inline void PutU16(std::string* out, std::uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}
inline void PutU32(std::string* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void PutGuid(std::string* out, const GUID& g) {
  PutU32(out, g.Data1);
  PutU16(out, g.Data2);
  PutU16(out, g.Data3);
  out->append(reinterpret_cast<const char*>(g.Data4), 8);
}
// Pads `out` with zero bytes to a multiple of 4 from `start`.
inline void PadTo4(std::string* out, std::size_t start = 0) {
  while ((out->size() - start) % 4 != 0) out->push_back('\0');
}
// Overwrites the 32-bit value at `offset`.
inline void PatchU32(std::string* out, std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace dovetail

#endif  // DOVETAIL_DOCPROPS_INTERNAL_BYTE_READER_H_
