// What the code page backends share: the Unicode forms.
#include "platform/code_page.h"

#include "platform/automation/bstr.h"
#include "platform/internal/code_page_conversion.h"

namespace dovetail {

// A last odd byte is dropped without notice, so a caller that must refuse such input checks the
// length first, as CodePageToUtf8 does.
std::u16string Utf16FromLittleEndian(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The casts to uint8_t prevent sign extension: where char is signed, a low byte of 0xFC would
    // otherwise set all the high bits. The bytes FC 00 give 0x00FC.
    text.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                         static_cast<std::uint8_t>(bytes[i + 1]) << 8));
  }
  return text;
}

std::string LittleEndianFromUtf16(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

bool CodePageToUtf8(std::uint16_t codePage, std::string_view bytes, std::string* utf8) {
  if (codePage == kCodePageUnicode) {
    // Tested before the conversion, so `utf8` is left untouched on this failure.
    if (bytes.size() % 2 != 0) return false;
    *utf8 = Utf8FromUtf16(Utf16FromLittleEndian(bytes));
    return true;
  }
  if (codePage == kCodePageUtf8) {
    utf8->assign(bytes);
    return true;
  }
  return SystemCodePageToUtf8(codePage, bytes, utf8);
}

// The two Unicode forms are settled here and never reach the system's converter.
bool Utf8ToCodePage(std::uint16_t codePage, std::string_view utf8, std::string* bytes) {
  if (codePage == kCodePageUnicode) {
    *bytes = LittleEndianFromUtf16(Utf16FromUtf8(utf8));
    return true;
  }
  if (codePage == kCodePageUtf8) {
    bytes->assign(utf8);
    return true;
  }
  return SystemUtf8ToCodePage(codePage, utf8, bytes);
}

}  // namespace dovetail
