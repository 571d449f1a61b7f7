// Text in a code page (of a property set, say), to and from the UTF-8 text
// the component works with. The system converts: posix/code_page.cc
// (iconv), windows/code_page.cc (the system's code page tables).
#ifndef DOVETAIL_PLATFORM_CODE_PAGE_H_
#define DOVETAIL_PLATFORM_CODE_PAGE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace dovetail {

constexpr std::uint16_t kCodePageUnicode = 1200;  // UTF-16LE
constexpr std::uint16_t kCodePageUtf8 = 65001;
constexpr std::uint16_t kCodePageWestern = 1252;

// Converts `bytes` in `codePage` to UTF-8. Returns false for a code page this
// machine cannot convert or bytes that are not valid in it.
bool CodePageToUtf8(std::uint16_t codePage, std::string_view bytes, std::string* utf8);
// Converts UTF-8 `utf8` to `codePage`. Returns false when a character has no
// form there.
bool Utf8ToCodePage(std::uint16_t codePage, std::string_view utf8, std::string* bytes);
// UTF-16LE bytes to UTF-16 code units and back.
std::u16string Utf16FromLittleEndian(std::string_view bytes);
std::string LittleEndianFromUtf16(std::u16string_view text);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_CODE_PAGE_H_
