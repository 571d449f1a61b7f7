#include "platform/automation/variant_description.h"

#include <optional>

namespace dovetail {

namespace {

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string DescribeVariant(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
      return "VT_EMPTY";
    case VT_NULL:
      return "VT_NULL";
    case VT_BSTR:
      return v.bstrVal == nullptr ? "VT_BSTR null" : "VT_BSTR " + Quote(Utf8FromBstr(v.bstrVal));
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
