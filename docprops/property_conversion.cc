/*
 * Turns automation VARIANTs into property values, and property values into display text. On the
 * way in, ToPropVariant resolves references into a private copy and ConvertValue picks the stored
 * form by type. On the way out, PropertyToText switches on the type and hands file times to
 * FileTimeText. Results for dates depend on process-wide state: the time zone in both directions,
 * and the locale variables for text.
 */
#include "docprops/property_conversion.h"

#include <locale.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace dovetail {

const char kCoercionFailedText[] = "!!!Variant coersion failed!!!!";

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerMillisecond = 10'000;
// Seconds from 1601-01-01 (the file-time epoch) to 1970-01-01.
constexpr std::int64_t kFileTimeEpochOffset = 11'644'473'600;

// A DATE read as local time, as a UTC file time.
bool LocalDateToFileTime(DATE date, FILETIME* ft) {
  SYSTEMTIME st;
  if (!VariantTimeToSystemTime(date, &st)) return false;
  std::tm local = CalendarTime(st);
  local.tm_wday = -1;  // mktime sets it when it succeeds
  time_t seconds = mktime(&local);
  // The return value of mktime cannot tell failure from the valid time one second before 1970, as
  // both are -1; the weekday marker can.
  if (local.tm_wday == -1) return false;
  // time_t counts whole seconds, so the milliseconds are added separately. For 1970-01-01 00:00
  // UTC, seconds is 0 and ticks becomes 116444736000000000.
  std::int64_t ticks = (static_cast<std::int64_t>(seconds) + kFileTimeEpochOffset) *
                           kTicksPerSecond + st.wMilliseconds * kTicksPerMillisecond;
  // Times before 1601 UTC come out negative and have no file-time form.
  if (ticks < 0) return false;
  ft->dwLowDateTime = static_cast<std::uint32_t>(ticks & 0xFFFFFFFF);
  ft->dwHighDateTime = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks) >> 32);
  return true;
}

// Moves the scalar value of a VARIANT into a PROPVARIANT of the same type;
// false for types a property value cannot hold.
bool MoveScalar(const VARIANT& from, PROPVARIANT* to) {
  switch (from.vt) {
    case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4:
    case VT_UI4: case VT_INT: case VT_UINT: case VT_I8: case VT_UI8: case VT_R4:
    case VT_R8: case VT_CY: case VT_BOOL: case VT_ERROR:
      to->vt = from.vt;
      // Copies the whole eight-byte member, so one assignment serves all the widths listed above.
      to->uhVal = from.ullVal;
      return true;
    default:
      return false;
  }
}

// Expects an already cleared `dst`: the VT_EMPTY case returns without touching it. The type is set
// only once the value is in place, so a failed date or allocation leaves no half-made value.
bool ConvertValue(const VARIANT& value, PROPVARIANT* dst) {
  switch (value.vt) {
    case VT_EMPTY:
      return true;
    case VT_DATE:
      if (!LocalDateToFileTime(value.date, &dst->filetime)) return false;
      dst->vt = VT_FILETIME;
      return true;
    case VT_BSTR: {
      std::uint32_t length = SysStringLen(value.bstrVal);
      // PropVariantClear frees a VT_LPWSTR with the COM task allocator, so the copy must come from
      // it. A null BSTR has length 0 and becomes an empty string; "Rev" takes 8 bytes with its
      // terminator.
      auto* text = static_cast<char16_t*>(CoTaskMemAlloc((length + 1) * sizeof(char16_t)));
      if (text == nullptr) return false;
      if (length > 0) std::memcpy(text, value.bstrVal, length * sizeof(char16_t));
      text[length] = 0;
      dst->vt = VT_LPWSTR;
      dst->pwszVal = text;
      return true;
    }
    default: {
      UniqueVariant converted;
      return SUCCEEDED(VariantChangeType(converted.get(), &value, 0, value.vt)) &&
             MoveScalar(*converted, dst);
    }
  }
}

// The locale the user's environment names for dates and times.
std::string_view UserTimeLocale() {
  // This is the POSIX order of precedence, and a variable set to an empty string counts as unset.
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

// Local date and time as the user's locale writes them. The C locale writes
// two-digit years, so without a named locale the date is written as ISO 8601.
std::string FormatLocalTime(const struct tm& local) {
  char buf[128];
  std::string_view name = UserTimeLocale();
  bool plain = name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.");
  // The name is copied to get a terminated string. An unknown locale also yields null and so falls
  // back to the ISO form.
  locale_t locale = plain ? nullptr : newlocale(LC_TIME_MASK, std::string(name).c_str(), nullptr);
  std::size_t n;
  if (locale != nullptr) {
    n = strftime_l(buf, sizeof buf, "%x %X", &local, locale);
    freelocale(locale);
  } else {
    n = strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  }
  return std::string(buf, n);
}

std::string FileTimeText(const FILETIME& ft) {
  std::uint64_t ticks = static_cast<std::uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
  if (ticks >= 0x8000000000000000ull) return "";
  time_t seconds = static_cast<time_t>(static_cast<std::int64_t>(ticks / kTicksPerSecond) -
                                       kFileTimeEpochOffset);
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) return "";
  std::string text = FormatLocalTime(local);
  // Cuts the last colon and the two digits after it, keeping any suffix: "03:42:16 PM" becomes
  // "03:42 PM".
  std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) text.erase(colon, 3);
  return text;
}

}  // namespace

HRESULT ToPropVariant(PROPVARIANT* dst, const VARIANT* src) {
  PropVariantClear(dst);
  UniqueVariant copy;
  if (SUCCEEDED(VariantCopyInd(copy.get(), src)) && ConvertValue(*copy, dst)) return S_OK;
  // Clears again in case the attempt left something behind, before the failure text takes its
  // place. That BSTR then belongs to *dst.
  PropVariantClear(dst);
  dst->vt = VT_BSTR;
  dst->bstrVal = BstrFromUtf8(kCoercionFailedText);
  return E_FAIL;
}

std::string PropertyToText(const PROPVARIANT& value) {
  switch (value.vt) {
    case VT_EMPTY:
      return "";
    case VT_I4:
      return std::to_string(value.lVal);
    case VT_R8: {
      char buf[64];
      // Sixteen digits keep 0.1 as "0.1"; seventeen would show 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.16g", value.dblVal);
      return buf;
    }
    case VT_BOOL:
      return value.boolVal != 0 ? "Yes" : "No";
    case VT_LPSTR:
      return value.pszVal == nullptr ? "" : value.pszVal;
    case VT_LPWSTR:
      return value.pwszVal == nullptr ? "" : Utf8FromUtf16(value.pwszVal);
    case VT_FILETIME:
      return FileTimeText(value.filetime);
    // VT_BSTR lands here too, so the failure value from ToPropVariant reads "vt: 8", not its text.
    default:
      return "vt: " + std::to_string(value.vt);
  }
}

}  // namespace dovetail
