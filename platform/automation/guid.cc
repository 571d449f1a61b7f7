/*
 * Converts GUIDs between their text, sixteen bytes in written order and the struct. Parsing and
 * random creation both fill a byte array and share one step that assembles the fields, so the
 * result does not depend on the machine's byte order.
 */
#include "platform/automation/guid.h"

#include <cstdio>

#include "platform/hex.h"
#include "platform/system_random.h"

namespace dovetail {

namespace {

GUID GuidFromBytes(const std::uint8_t* bytes) {
  GUID g;
  // The first byte is the highest: 00 11 22 33 gives 0x00112233, the order in which the text shows
  // them.
  g.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
            (std::uint32_t{bytes[2]} << 8) | bytes[3];
  g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  return g;
}

}  // namespace

std::optional<GUID> ParseGuid(std::string_view text) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  std::uint8_t bytes[16];
  std::size_t pos = 0;
  for (int i = 0; i < 16; ++i) {
    // Offsets of the dashes in the 36-character form, met before bytes 4, 6, 8 and 10. With the
    // length checked above, `pos + 1` stays within the text.
    if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
      if (text[pos] != '-') return std::nullopt;
      ++pos;
    }
    int hi = HexValue(text[pos]);
    int lo = HexValue(text[pos + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    pos += 2;
  }
  return GuidFromBytes(bytes);
}

std::string FormatGuid(const GUID& g) {
  // 32 digits, four dashes, two braces and the closing zero.
  char buf[39];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

#ifndef _WIN32
HRESULT CoCreateGuid(GUID* guid) {
  if (guid == nullptr) return E_INVALIDARG;
  std::uint8_t bytes[16];
  if (!FillRandomBytes(bytes, sizeof bytes)) return E_FAIL;
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  *guid = GuidFromBytes(bytes);
  return S_OK;
}
#endif  // _WIN32: ole32's

}  // namespace dovetail
