// Hexadecimal digits: of a number from 0 to 15, their values, and of bytes
// as text.
#ifndef DOVETAIL_PLATFORM_HEX_H_
#define DOVETAIL_PLATFORM_HEX_H_

#include <cstddef>
#include <string>

namespace dovetail {

enum class HexCase { kLower, kUpper };

// The digit of `nibble`. REQUIRES: nibble < 16.
constexpr char HexDigit(unsigned nibble, HexCase hexCase = HexCase::kLower) {
  return (hexCase == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef")[nibble];
}

// The value of the digit `c` (either case); -1 when `c` is not one.
constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `length` bytes at `data` as two digits each, the high half first.
inline std::string HexOf(const void* data, std::size_t length,
                         HexCase hexCase = HexCase::kLower) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve(2 * length);
  for (std::size_t i = 0; i < length; ++i) {
    out += HexDigit(bytes[i] >> 4, hexCase);
    out += HexDigit(bytes[i] & 15, hexCase);
  }
  return out;
}

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_HEX_H_
