#include "platform/automation/variant_description.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <string_view>

namespace dovetail {

namespace {

// Appends `text` to `out` with \" \\ and \n escaped.
void AppendEscaped(std::string_view text, std::string* out) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '"' && c != '\\' && c != '\n') continue;
    out->append(text, start, i - start);
    out->append(c == '\n' ? "\\n" : c == '"' ? "\\\"" : "\\\\");
    start = i + 1;
  }
  out->append(text, start, text.size() - start);
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  AppendEscaped(text, &out);
  return out + "\"";
}

// A BSTR's text, quoted, in pieces; a piece never ends inside a surrogate pair.
void WriteQuotedBstr(std::ostream& out, BSTR text) {
  constexpr std::size_t kPiece = 1 << 16;
  std::u16string_view all = BstrUnits(text);
  std::string escaped;
  out << '"';
  while (!all.empty()) {
    std::size_t n = std::min(kPiece, all.size());
    if (n < all.size() && all[n - 1] >= 0xD800 && all[n - 1] <= 0xDBFF) --n;
    escaped.clear();
    AppendEscaped(Utf8FromUtf16(all.substr(0, n)), &escaped);
    out.write(escaped.data(), static_cast<std::streamsize>(escaped.size()));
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
  std::optional<std::string> text = VariantText(v);
  return "VT " + std::to_string(v.vt) + " " + (text ? Quote(*text) : std::string("?"));
}

}  // namespace dovetail
