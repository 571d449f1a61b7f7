// The conversions of the code page backends (posix/, windows/), for code
// pages other than UTF-16LE (1200) and UTF-8 (65001), which code_page.cc
// converts itself.
#ifndef DOVETAIL_PLATFORM_INTERNAL_CODE_PAGE_CONVERSION_H_
#define DOVETAIL_PLATFORM_INTERNAL_CODE_PAGE_CONVERSION_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace dovetail {

// False for a code page the system cannot convert or bytes not valid in it.
bool SystemCodePageToUtf8(std::uint16_t codePage, std::string_view bytes, std::string* utf8);
// False when a character has no form in the code page (never a stand-in).
bool SystemUtf8ToCodePage(std::uint16_t codePage, std::string_view utf8, std::string* bytes);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_INTERNAL_CODE_PAGE_CONVERSION_H_
