// Code pages converted by iconv, named as the C library knows them.
#include "platform/internal/code_page_conversion.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace dovetail {

namespace {

// The converter name of a code page number.
std::string IconvName(std::uint16_t codePage) {
  switch (codePage) {
    case 10000: return "MACINTOSH";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    default: break;
  }
  // Latin-9, code page 28605, gives 28605 - 28590 = 15 and so "ISO-8859-15".
  if (codePage >= 28591 && codePage <= 28605) {
    return "ISO-8859-" + std::to_string(codePage - 28590);
  }
  // The longest name is "CP65535", seven characters and a terminator, so it fits.
  char name[16];
  std::snprintf(name, sizeof name, "CP%u", static_cast<unsigned>(codePage));
  return name;
}

// Converts `in` through a buffer of 256 output bytes per round. When the conversion fails, *out
// keeps what was converted before the bad input; when no converter opens, *out is left untouched.
bool Convert(const std::string& to, const std::string& from, std::string_view in,
             std::string* out) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out->clear();
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char buf[256];
  bool ok = true;
  while (srcLeft > 0) {
    char* dst = buf;
    std::size_t dstLeft = sizeof buf;
    std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out->append(buf, sizeof buf - dstLeft);
    // E2BIG only means that `buf` is full: iconv has moved `src` on, and the next round continues
    // there. Invalid or truncated input ends the loop.
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  if (ok) {
    char* dst = buf;
    std::size_t dstLeft = sizeof buf;
    // With a null input iconv writes the closing shift sequence that a stateful encoding may still
    // owe.
    ok = iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<std::size_t>(-1);
    out->append(buf, sizeof buf - dstLeft);
  }
  iconv_close(cd);
  return ok;
}

}  // namespace

bool SystemCodePageToUtf8(std::uint16_t codePage, std::string_view bytes, std::string* utf8) {
  return Convert("UTF-8", IconvName(codePage), bytes, utf8);
}

bool SystemUtf8ToCodePage(std::uint16_t codePage, std::string_view utf8, std::string* bytes) {
  return Convert(IconvName(codePage), "UTF-8", utf8, bytes);
}

}  // namespace dovetail
