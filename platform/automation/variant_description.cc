/*
 * Turns a tagged value into one line of text, either as a string or straight into a stream. The
 * two public functions call each other: a non-null BSTR goes to the stream writer, and everything
 * else goes to DescribeVariant. Both must keep the same test for that case, or the calls would
 * never end. Long strings pass through piecewise conversion and then escaping, so the stream form
 * needs no full UTF-8 copy.
 */
#include "platform/automation/variant_description.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>

namespace dovetail {

namespace {

// Writes `text` to `out` with \" \\ and \n escaped, straight from the
// text: the runs between the characters to escape are found with memchr, so
// a long text is written at about the speed of a copy.
void WriteEscaped(std::ostream& out, std::string_view text) {
  static constexpr char kSpecial[] = {'"', '\\', '\n'};
  if (text.empty()) return;
  const char* at = text.data();
  const char* end = at + text.size();
  const char* next[3];
  auto find = [&](int k) {
    const void* found = std::memchr(at, kSpecial[k], static_cast<std::size_t>(end - at));
    next[k] = found != nullptr ? static_cast<const char*>(found) : end;
  };
  // next[k] holds the nearest unwritten place of kSpecial[k], or `end` when none is left.
  for (int k = 0; k < 3; ++k) find(k);
  for (;;) {
    int first = 0;
    // Two entries can be equal only at `end`, since one byte matches one special character.
    for (int k = 1; k < 3; ++k) first = next[k] < next[first] ? k : first;
    const char* stop = next[first];
    out.write(at, stop - at);
    if (stop == end) return;
    out.write(kSpecial[first] == '\n' ? "\\n" : kSpecial[first] == '"' ? "\\\"" : "\\\\", 2);
    at = stop + 1;
    // Only the character just written is searched again; the other two places still lie ahead, so
    // no stretch is scanned twice for the same character. For a"b the first pass writes a and \",
    // the second writes b and returns.
    find(first);
  }
}

std::string Quote(const std::string& text) {
  std::ostringstream out;
  out << '"';
  WriteEscaped(out, text);
  out << '"';
  return out.str();
}

// A BSTR's text, quoted, in pieces; a piece never ends inside a surrogate pair.
void WriteQuotedBstr(std::ostream& out, BSTR text) {
  constexpr std::size_t kPiece = 1 << 16;
  std::u16string_view all = BstrUnits(text);
  out << '"';
  while (!all.empty()) {
    std::size_t n = std::min(kPiece, all.size());
    // A high surrogate in the last place moves to the next piece with its partner, making this one
    // 65535 units. One that ends the whole text stays, so n never drops to 0 and the loop always
    // advances.
    if (n < all.size() && all[n - 1] >= 0xD800 && all[n - 1] <= 0xDBFF) --n;
    WriteEscaped(out, Utf8FromUtf16(all.substr(0, n)));
    all.remove_prefix(n);
  }
  out << '"';
}

}  // namespace

void WriteVariantDescription(std::ostream& out, const VARIANT& v) {
  if (v.vt == VT_BSTR && v.bstrVal != nullptr) {
    out << "VT_BSTR ";
    WriteQuotedBstr(out, v.bstrVal);
  } else {
    out << DescribeVariant(v);
  }
}

std::string DescribeVariant(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
      return "VT_EMPTY";
    case VT_NULL:
      return "VT_NULL";
    case VT_BSTR:
      if (v.bstrVal != nullptr) {
        std::ostringstream out;
        WriteVariantDescription(out, v);
        return out.str();
      }
      return "VT_BSTR null";
    case VT_BOOL:
      return "VT_BOOL " + std::to_string(v.boolVal);
    case VT_I4:
      return "VT_I4 " + std::to_string(v.lVal);
    case VT_DISPATCH:
      return v.pdispVal == nullptr ? "VT_DISPATCH null" : "VT_DISPATCH object";
    case VT_UNKNOWN:
      return v.punkVal == nullptr ? "VT_UNKNOWN null" : "VT_UNKNOWN object";
    case VT_ERROR:
      return "VT_ERROR " + HresultName(v.scode);
    default:
      break;
  }
  // A type without a case of its own shows its number and converted text, so a VT_I2 of 5 gives VT
  // 2 "5".
  std::optional<std::string> text = VariantText(v);
  return "VT " + std::to_string(v.vt) + " " + (text ? Quote(*text) : std::string("?"));
}

}  // namespace dovetail
