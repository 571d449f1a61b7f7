#include "platform/xml/xml_text.h"

#include <locale.h>
#include <wctype.h>

#include <cstddef>

namespace dovetail {

namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the code point at *pos and moves *pos past it. A byte that does not
// start a valid, shortest-form sequence yields kInvalid and is consumed alone.
char32_t NextCodePoint(std::string_view s, std::size_t* pos) {
  unsigned char lead = static_cast<unsigned char>(s[*pos]);
  ++*pos;
  if (lead < 0x80) return lead;
  int extra;
  char32_t cp;
  char32_t least;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, least = 0x10000;
  } else {
    return kInvalid;
  }
  if (*pos + extra > s.size()) return kInvalid;
  for (int i = 0; i < extra; ++i) {
    unsigned char b = static_cast<unsigned char>(s[*pos + i]);
    if ((b & 0xC0) != 0x80) return kInvalid;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
  *pos += extra;
  return cp;
}

bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The case mapping of the built-in UTF-8 locale, made once and never changed.
locale_t Utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return locale;
}

char32_t FoldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  locale_t locale = Utf8Locale();
  if (locale == nullptr || c > 0x10FFFF) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
}

}  // namespace

bool IsXmlText(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!IsXmlChar(NextCodePoint(text, &pos))) return false;
  }
  return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t i0 = i;
    std::size_t j0 = j;
    char32_t ca = NextCodePoint(a, &i);
    char32_t cb = NextCodePoint(b, &j);
    if (ca == kInvalid || cb == kInvalid) {
      if (ca != cb || a[i0] != b[j0]) return false;
    } else if (FoldCase(ca) != FoldCase(cb)) {
      return false;
    }
  }
  return i == a.size() && j == b.size();
}

std::u32string CaseBlindKey(std::string_view text) {
  // A byte that is no UTF-8 stands for itself, above every code point.
  constexpr char32_t kInvalidBase = 0x110000;
  std::u32string key;
  key.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    char32_t c = NextCodePoint(text, &pos);
    key.push_back(c == kInvalid ? kInvalidBase + static_cast<unsigned char>(text[start])
                                : FoldCase(c));
  }
  return key;
}

}  // namespace dovetail
