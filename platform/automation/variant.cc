/*
 * Builds tagged automation values, reads them back as text and turns calendar times into day
 * counts. Each maker initialises a VARIANT, then sets the tag together with the union member that
 * tag selects, and returns the struct by value. Nothing here frees a returned string, so the
 * caller clears it or hands it to a UniqueVariant.
 */
#include "platform/automation/variant.h"

#include <cmath>
#include <cstdint>

namespace dovetail {

namespace {

// Days from 1899-12-30 to a civil date (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as months 10 and 11 of the year before, so a leap day falls at the
  // year's end and needs no case of its own.
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  auto yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1900-01-01, era is 4 and doe 109513: 584388 + 109513 - 719468 + 25569 = 2.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468 + 25569;
}

}  // namespace

VARIANT MissingArgument() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

bool IsMissingArgument(const VARIANT& v) {
  return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}

VARIANT MakeBstrVariant(std::string_view utf8) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = BstrFromUtf8(utf8);
  return v;
}

VARIANT MakeI4Variant(std::int32_t value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT MakeBoolVariant(VARIANT_BOOL value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = value;
  return v;
}

VARIANT MakeR8Variant(double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

VARIANT VariantReference(VARIANT* target) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_VARIANT | VT_BYREF;
  v.pvarVal = target;
  return v;
}

std::optional<std::string> VariantText(const VARIANT& v) {
  // Receives the converted copy, so `v` keeps its type, and frees the BSTR on every return.
  UniqueVariant text;
  if (FAILED(VariantChangeType(text.get(), &v, 0, VT_BSTR))) return std::nullopt;
  return Utf8FromBstr(text->bstrVal);
}

bool SystemTimeToVariantTime(const SYSTEMTIME& st, DATE* date) {
  if (st.wYear < 100 || st.wYear > 9999 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > 31 || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59) {
    return false;
  }
  // Six in the morning of 1899-12-29 has days -1 and fraction 0.25, giving -1.25 rather than
  // -0.75.
  std::int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
  double fraction = (st.wHour * 3600.0 + st.wMinute * 60.0 + st.wSecond +
                     st.wMilliseconds / 1000.0) / 86400.0;
  // Before day 0 the fraction still counts forward from midnight.
  *date = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return true;
}

std::tm CalendarTime(const SYSTEMTIME& st) {
  // Zeroed first, so tm_yday stays 0 whatever the date.
  std::tm tm{};
  tm.tm_year = st.wYear - 1900;
  tm.tm_mon = st.wMonth - 1;
  tm.tm_mday = st.wDay;
  tm.tm_hour = st.wHour;
  tm.tm_min = st.wMinute;
  tm.tm_sec = st.wSecond;
  tm.tm_wday = st.wDayOfWeek;
  tm.tm_isdst = -1;
  return tm;
}

}  // namespace dovetail
