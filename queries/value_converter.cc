/*
 * Turns a VARIANT into UTF-8 text by trying the direct cases first (strings, VT_EMPTY, then
 * VT_DATE through DateText) and leaving the rest to VariantChangeType, with the output cleared at
 * the start and filled only on success.
 */
#include "queries/value_converter.h"

#include <ctime>

#include "core/arguments.h"

namespace dovetail {

namespace {

// A date and time without zone or fraction of a second, e.g. 2002-05-17T13:45:00.
HRESULT DateText(DATE date, std::string* text) {
  SYSTEMTIME st;
  // A date outside the calendar range, such as day 1e9, fails here before any text is written.
  if (!VariantTimeToSystemTime(date, &st)) return DISP_E_OVERFLOW;
  std::tm tm = CalendarTime(st);
  char buf[64];
  std::size_t length = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  text->assign(buf, length);
  return S_OK;
}

}  // namespace

HRESULT ToText(const VARIANT& value, std::string* text) {
  text->clear();
  if (const BSTR* s = StringVariant(value)) {
    *text = Utf8FromBstr(*s);
    return S_OK;
  }
  if (value.vt == (VT_VARIANT | VT_BYREF) && value.pvarVal != nullptr &&
      value.pvarVal->vt == VT_BSTR) {
    *text = Utf8FromBstr(value.pvarVal->bstrVal);
    return S_OK;
  }
  if (value.vt == VT_EMPTY) return S_OK;
  if (value.vt == VT_DATE) return DateText(value.date, text);
  UniqueVariant converted;
  HRESULT hr = VariantChangeType(converted.get(), &value, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  *text = Utf8FromBstr(converted->bstrVal);
  return S_OK;
}

}  // namespace dovetail
