// The automation runtime's own value functions, for a build whose system has
// none (on Windows they come from oleaut32): VariantInit, VariantClear,
// VariantCopy, VariantCopyInd, the change-type service and the conversion of
// a DATE to calendar time.
#include "platform/automation/variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>

#include "platform/automation/unknown.h"

namespace dovetail {

namespace {

// One source value read out of a VARIANT, whatever its type.
struct Scalar {
  // The kind decides which field counts: `i` for signed, currency and bool, `u` for unsigned, `d`
  // for real and date, `text` for text.
  enum Kind { kEmpty, kSigned, kUnsigned, kReal, kCurrency, kDate, kBool, kText } kind;
  // Currency is held in ten-thousandths, so 1.25 is 12500; a bool is -1 or 0.
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  std::string text;
};

// The VARIANT a VT_BYREF value points to, as a plain VARIANT; false for a type
// that cannot be read.
bool Dereference(const VARIANT& src, VARIANT* out) {
  // The copy is shallow in every case: a string or object in `out` still belongs to the source, so
  // `out` must not be cleared.
  if ((src.vt & VT_BYREF) == 0) {
    *out = src;
    return true;
  }
  if (src.byref == nullptr) return false;
  VARTYPE base = src.vt & ~VT_BYREF;
  // A reference to a VARIANT may lead to one that is itself a reference; this follows the chain to
  // the plain value.
  if (base == VT_VARIANT) return Dereference(*src.pvarVal, out);
  VariantInit(out);
  out->vt = base;
  switch (base) {
    case VT_I2: out->iVal = *src.piVal; break;
    case VT_I4: out->lVal = *src.plVal; break;
    case VT_R4: out->fltVal = *src.pfltVal; break;
    case VT_R8: out->dblVal = *src.pdblVal; break;
    case VT_CY: out->cyVal = *src.pcyVal; break;
    case VT_DATE: out->date = *src.pdate; break;
    case VT_BSTR: out->bstrVal = *src.pbstrVal; break;
    case VT_DISPATCH: out->pdispVal = *src.ppdispVal; break;
    case VT_ERROR: out->scode = *src.pscode; break;
    case VT_BOOL: out->boolVal = *src.pboolVal; break;
    case VT_UNKNOWN: out->punkVal = *src.ppunkVal; break;
    case VT_I1: out->cVal = *src.pcVal; break;
    case VT_UI1: out->bVal = *src.pbVal; break;
    case VT_UI2: out->uiVal = *src.puiVal; break;
    case VT_UI4: out->ulVal = *src.pulVal; break;
    case VT_I8: out->llVal = *src.pllVal; break;
    case VT_UI8: out->ullVal = *src.pullVal; break;
    case VT_INT: out->intVal = *src.pintVal; break;
    case VT_UINT: out->uintVal = *src.puintVal; break;
    default: return false;
  }
  return true;
}

// The value of an object's default property, for conversions of objects.
HRESULT DefaultProperty(IUnknown* unknown, VARIANT* out) {
  // An empty object variable has no default property to ask for.
  if (unknown == nullptr) return DISP_E_TYPEMISMATCH;
  ComPtr<IDispatch> dispatch;
  if (FAILED(unknown->QueryInterface(IID_IDispatch, dispatch.OutVoid()))) {
    return DISP_E_TYPEMISMATCH;
  }
  // A property read takes no arguments.
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VariantInit(out);
  HRESULT hr = dispatch->Invoke(DISPID_VALUE, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, out,
                                nullptr, nullptr);
  // Whatever the object's own error was, the conversion reports it as a type that cannot be
  // converted.
  return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

// Reduces a value to one of the few kinds, so that each conversion handles kinds and not pairs of
// types. VT_NULL and VT_ERROR have no value to convert and give a type mismatch; types not listed
// are reported as bad.
HRESULT ReadScalar(const VARIANT& v, std::uint16_t flags, Scalar* s, int depth = 0) {
  VARIANT plain;
  if (!Dereference(v, &plain)) return DISP_E_BADVARTYPE;
  switch (plain.vt) {
    case VT_EMPTY: s->kind = Scalar::kEmpty; return S_OK;
    case VT_I1: s->kind = Scalar::kSigned; s->i = plain.cVal; return S_OK;
    case VT_I2: s->kind = Scalar::kSigned; s->i = plain.iVal; return S_OK;
    case VT_I4: s->kind = Scalar::kSigned; s->i = plain.lVal; return S_OK;
    case VT_INT: s->kind = Scalar::kSigned; s->i = plain.intVal; return S_OK;
    case VT_I8: s->kind = Scalar::kSigned; s->i = plain.llVal; return S_OK;
    case VT_UI1: s->kind = Scalar::kUnsigned; s->u = plain.bVal; return S_OK;
    case VT_UI2: s->kind = Scalar::kUnsigned; s->u = plain.uiVal; return S_OK;
    case VT_UI4: s->kind = Scalar::kUnsigned; s->u = plain.ulVal; return S_OK;
    case VT_UINT: s->kind = Scalar::kUnsigned; s->u = plain.uintVal; return S_OK;
    case VT_UI8: s->kind = Scalar::kUnsigned; s->u = plain.ullVal; return S_OK;
    case VT_R4: s->kind = Scalar::kReal; s->d = plain.fltVal; return S_OK;
    case VT_R8: s->kind = Scalar::kReal; s->d = plain.dblVal; return S_OK;
    case VT_CY: s->kind = Scalar::kCurrency; s->i = plain.cyVal.int64; return S_OK;
    case VT_DATE: s->kind = Scalar::kDate; s->d = plain.date; return S_OK;
    // Any nonzero value counts as true and is brought to -1, the standard's value for it.
    case VT_BOOL: s->kind = Scalar::kBool; s->i = plain.boolVal != 0 ? -1 : 0; return S_OK;
    case VT_BSTR: s->kind = Scalar::kText; s->text = Utf8FromBstr(plain.bstrVal); return S_OK;
    case VT_NULL:
    case VT_ERROR: return DISP_E_TYPEMISMATCH;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      // Only one level of default property is followed. An object whose default property is again
      // an object fails here, which also stops two objects that name each other from recursing
      // without end.
      if ((flags & VARIANT_NOVALUEPROP) != 0 || depth > 0) return DISP_E_TYPEMISMATCH;
      UniqueVariant value;
      // `punkVal` serves both object types, since IDispatch derives from IUnknown and the two
      // pointers share storage.
      HRESULT hr = DefaultProperty(plain.punkVal, value.get());
      if (FAILED(hr)) return hr;
      return ReadScalar(*value, flags, s, depth + 1);
    }
    default: return DISP_E_BADVARTYPE;
  }
}

std::string FormatReal(double d, int digits) {
  char buf[64];
  // With 15 digits, 0.1 prints as "0.1" and not with the noise of its binary form; 1e15 no longer
  // fits and prints as "1E+15".
  std::snprintf(buf, sizeof buf, "%.*G", digits, d);
  return buf;
}

std::string FormatCurrency(std::int64_t scaled) {
  bool negative = scaled < 0;
  // Negating as unsigned also works for the smallest 64-bit value, whose positive counterpart does
  // not fit in a signed one.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(scaled)
                                     : static_cast<std::uint64_t>(scaled);
  std::string text = std::to_string(magnitude / 10000);
  std::uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    char buf[8];
    // The leading zeros matter: 500 becomes "0500", then "05" without its trailing zeros, so the
    // amount reads 0.05 and not 0.5. The fraction is not zero here, so the trimming stops at a
    // digit.
    std::snprintf(buf, sizeof buf, "%04llu", static_cast<unsigned long long>(fraction));
    std::string digits = buf;
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return negative ? "-" + text : text;
}

// The standard's default text of a date: "M/D/YYYY h:mm:ss AM", the date alone
// when there is no time of day, the time alone on day 0.
bool FormatDate(DATE date, std::string* out) {
  SYSTEMTIME st;
  if (!VariantTimeToSystemTime(date, &st)) return false;
  char buf[64];
  std::string text;
  bool hasTime = st.wHour != 0 || st.wMinute != 0 || st.wSecond != 0;
  // Day 0 of the DATE scale stands for no date. So 0.5 prints as "12:00:00 PM" alone, 1.5 as
  // "12/31/1899 12:00:00 PM", and 0 itself, having no time either, as "12/30/1899".
  bool dayZero = st.wYear == 1899 && st.wMonth == 12 && st.wDay == 30;
  if (!dayZero || !hasTime) {
    std::snprintf(buf, sizeof buf, "%u/%u/%u", st.wMonth, st.wDay, st.wYear);
    text = buf;
  }
  if (hasTime) {
    // Hours 0 and 12 both show as 12; the suffix tells them apart.
    unsigned hour12 = st.wHour % 12 == 0 ? 12u : st.wHour % 12u;
    std::snprintf(buf, sizeof buf, "%u:%02u:%02u %s", hour12, st.wMinute, st.wSecond,
                  st.wHour < 12 ? "AM" : "PM");
    if (!text.empty()) text += " ";
    text += buf;
  }
  *out = text;
  return true;
}

HRESULT ScalarToText(const Scalar& s, std::uint16_t flags, std::string* out) {
  switch (s.kind) {
    case Scalar::kEmpty: out->clear(); return S_OK;
    case Scalar::kSigned: *out = std::to_string(s.i); return S_OK;
    case Scalar::kUnsigned: *out = std::to_string(s.u); return S_OK;
    case Scalar::kReal: *out = FormatReal(s.d, 15); return S_OK;
    case Scalar::kCurrency: *out = FormatCurrency(s.i); return S_OK;
    case Scalar::kDate: return FormatDate(s.d, out) ? S_OK : DISP_E_OVERFLOW;
    case Scalar::kBool:
      // Without the flag a bool is written as the number it holds.
      if ((flags & VARIANT_ALPHABOOL) != 0) {
        *out = s.i != 0 ? "True" : "False";
      } else {
        *out = s.i != 0 ? "-1" : "0";
      }
      return S_OK;
    case Scalar::kText: *out = s.text; return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

// A number written as text: optional blanks and sign, digits, fraction, exponent.
bool ParseNumber(const std::string& text, double* out) {
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  // Blank text is not zero; it makes the conversion fail.
  if (*begin == '\0') return false;
  char* end = nullptr;
  errno = 0;
  double d = std::strtod(begin, &end);
  if (end == begin) return false;
  while (*end == ' ' || *end == '\t') ++end;
  // Blanks may follow the number but nothing else may: "12 " is 12 while "12a" is refused. A value
  // too large for a double comes back as infinity and is refused as well.
  if (*end != '\0' || std::isnan(d) || std::isinf(d)) return false;
  // strtod also reads hex and "inf"; the standard reads decimal only.
  for (const char* p = begin; p < end; ++p) {
    // The letter n covers both "inf" and "nan"; an exponent's e is let through.
    if (*p == 'x' || *p == 'X' || *p == 'n' || *p == 'N') return false;
  }
  *out = d;
  return true;
}

HRESULT ScalarToReal(const Scalar& s, double* out) {
  switch (s.kind) {
    case Scalar::kEmpty: *out = 0; return S_OK;
    case Scalar::kSigned:
    case Scalar::kBool: *out = static_cast<double>(s.i); return S_OK;
    case Scalar::kUnsigned: *out = static_cast<double>(s.u); return S_OK;
    case Scalar::kReal:
    case Scalar::kDate: *out = s.d; return S_OK;
    // Undoes the scaling, so 12500 reads as 1.25.
    case Scalar::kCurrency: *out = static_cast<double>(s.i) / 10000.0; return S_OK;
    case Scalar::kText: {
      // The same values a bool has, so "True" converted to an integer gives -1. The words match in
      // any case but without blanks around them.
      if (strcasecmp(s.text.c_str(), "true") == 0) { *out = -1; return S_OK; }
      if (strcasecmp(s.text.c_str(), "false") == 0) { *out = 0; return S_OK; }
      return ParseNumber(s.text, out) ? S_OK : DISP_E_TYPEMISMATCH;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

// Integers of the standard: fractions round half to even; out of range overflows.
HRESULT ScalarToInteger(const Scalar& s, std::int64_t lo, std::uint64_t hi, std::int64_t* si,
                        std::uint64_t* ui) {
  if (s.kind == Scalar::kSigned || s.kind == Scalar::kBool) {
    // `hi` is unsigned to hold the top of VT_UI8, so the value is compared with it only when
    // positive; a negative one would turn into a huge number in the cast.
    if (s.i < lo || (s.i > 0 && static_cast<std::uint64_t>(s.i) > hi)) return DISP_E_OVERFLOW;
    *si = s.i;
    *ui = static_cast<std::uint64_t>(s.i);
    return S_OK;
  }
  if (s.kind == Scalar::kUnsigned) {
    if (s.u > hi) return DISP_E_OVERFLOW;
    *si = static_cast<std::int64_t>(s.u);
    *ui = s.u;
    return S_OK;
  }
  double d;
  HRESULT hr = ScalarToReal(s, &d);
  if (FAILED(hr)) return hr;
  // So 2.5 becomes 2 and 3.5 becomes 4. Rounding comes before the range check: 255.4 still fits
  // VT_UI1, while 255.5 becomes 256 and overflows.
  d = std::nearbyint(d);  // the default rounding mode is half to even
  // As doubles, 2^63 - 1 and 2^64 - 1 round up to 2^63 and 2^64, which are
  // already out of range.
  double top = static_cast<double>(hi);
  // True only for the two 64-bit limits. Smaller limits are exact as doubles, and there a value
  // equal to the limit is allowed.
  bool roundedUp = hi > (std::uint64_t{1} << 53);
  if (d < static_cast<double>(lo) || d > top || (roundedUp && d >= top)) return DISP_E_OVERFLOW;
  // Values from 2^63 up fit only the unsigned type and negative ones only the signed type, so each
  // side is cast through the type that can hold it.
  if (d < 0) {
    *si = static_cast<std::int64_t>(d);
    *ui = static_cast<std::uint64_t>(*si);
  } else {
    *ui = static_cast<std::uint64_t>(d);
    *si = static_cast<std::int64_t>(*ui);
  }
  return S_OK;
}

// Also decides which targets count as integers: any type not listed makes the conversion fail.
HRESULT IntegerRange(VARTYPE vt, std::int64_t* lo, std::uint64_t* hi) {
  switch (vt) {
    case VT_I1: *lo = INT8_MIN; *hi = INT8_MAX; return S_OK;
    case VT_I2: *lo = INT16_MIN; *hi = INT16_MAX; return S_OK;
    case VT_I4:
    case VT_INT: *lo = INT32_MIN; *hi = INT32_MAX; return S_OK;
    case VT_I8: *lo = INT64_MIN; *hi = INT64_MAX; return S_OK;
    case VT_UI1: *lo = 0; *hi = UINT8_MAX; return S_OK;
    case VT_UI2: *lo = 0; *hi = UINT16_MAX; return S_OK;
    case VT_UI4:
    case VT_UINT: *lo = 0; *hi = UINT32_MAX; return S_OK;
    case VT_UI8: *lo = 0; *hi = UINT64_MAX; return S_OK;
    default: return DISP_E_BADVARTYPE;
  }
}

// Expects a value already checked against the range of `vt`, so the narrowing casts lose nothing.
// The default branch is VT_UI8, the one type of IntegerRange without a case here.
void StoreInteger(VARTYPE vt, std::int64_t si, std::uint64_t ui, VARIANT* out) {
  switch (vt) {
    case VT_I1: out->cVal = static_cast<std::int8_t>(si); break;
    case VT_I2: out->iVal = static_cast<std::int16_t>(si); break;
    case VT_I4: out->lVal = static_cast<std::int32_t>(si); break;
    case VT_INT: out->intVal = static_cast<std::int32_t>(si); break;
    case VT_I8: out->llVal = si; break;
    case VT_UI1: out->bVal = static_cast<std::uint8_t>(ui); break;
    case VT_UI2: out->uiVal = static_cast<std::uint16_t>(ui); break;
    case VT_UI4: out->ulVal = static_cast<std::uint32_t>(ui); break;
    case VT_UINT: out->uintVal = static_cast<std::uint32_t>(ui); break;
    default: out->ullVal = ui; break;
  }
}

// Writes a new value into `out` without freeing what was there, so the caller passes a variable
// that owns nothing. The type is set only once the conversion has succeeded; after a failure `out`
// is still empty.
HRESULT Convert(const Scalar& s, std::uint16_t flags, VARTYPE vt, VARIANT* out) {
  VariantInit(out);
  switch (vt) {
    case VT_EMPTY: return S_OK;
    case VT_BSTR: {
      std::string text;
      HRESULT hr = ScalarToText(s, flags, &text);
      if (FAILED(hr)) return hr;
      out->bstrVal = BstrFromUtf8(text);
      if (out->bstrVal == nullptr) return E_OUTOFMEMORY;
      out->vt = VT_BSTR;
      return S_OK;
    }
    case VT_BOOL: {
      double d;
      HRESULT hr = ScalarToReal(s, &d);
      if (FAILED(hr)) return hr;
      out->vt = VT_BOOL;
      // There is no rounding on the way, so 0.5 is true.
      out->boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
      double d;
      HRESULT hr = ScalarToReal(s, &d);
      if (FAILED(hr)) return hr;
      if (vt == VT_R4) {
        // Casting a double beyond the range of float is undefined, so the check must come first.
        if (std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
        out->fltVal = static_cast<float>(d);
      } else if (vt == VT_R8) {
        out->dblVal = d;
      } else {
        SYSTEMTIME st;
        // Only the range check is wanted; the calendar fields are dropped and the number is stored
        // unchanged.
        if (!VariantTimeToSystemTime(d, &st)) return DISP_E_OVERFLOW;
        out->date = d;
      }
      out->vt = vt;
      return S_OK;
    }
    case VT_CY: {
      double d;
      HRESULT hr = ScalarToReal(s, &d);
      if (FAILED(hr)) return hr;
      // Four decimals are kept, rounding half to even: 1.23456 becomes 12346, which is 1.2346.
      double scaled = std::nearbyint(d * 10000.0);
      // The bound lies just below 2^63, so the cast to a signed 64-bit integer fits.
      if (std::fabs(scaled) >= 9.2e18) return DISP_E_OVERFLOW;
      out->vt = VT_CY;
      out->cyVal.int64 = static_cast<std::int64_t>(scaled);
      return S_OK;
    }
    default: {
      std::int64_t lo;
      std::uint64_t hi;
      HRESULT hr = IntegerRange(vt, &lo, &hi);
      if (FAILED(hr)) return hr;
      std::int64_t si;
      std::uint64_t ui;
      hr = ScalarToInteger(s, lo, hi, &si, &ui);
      if (FAILED(hr)) return hr;
      out->vt = vt;
      StoreInteger(vt, si, ui, out);
      return S_OK;
    }
  }
}


// Turns a day count from 1899-12-30 into a Gregorian date. Years are counted from 1 March, which
// puts the leap day at the end of the year, and grouped in eras of 400 years, or 146097 days,
// after which the calendar repeats.
void CivilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  // Moves day 0 to 0000-03-01: 719468 days lie between that date and 1970-01-01, and 25569 between
  // 1899-12-30 and 1970-01-01.
  z += 719468 - 25569;
  // Division truncates towards zero, so a negative count is shifted first to land in the era
  // below.
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. Day 0 has z 693899, so era 4 and `doe` 109511,
  // which gives year 299 of the era and day 304 of that year.
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Five months from March on have 153 days together, and the pattern repeats. Day 304 gives month
  // 9 counted from March, which is December, and the 30th: 1899-12-30.
  unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

}  // namespace

// VT_EMPTY is zero, so an all-zero VARIANT is a valid empty one. What it held before is not freed.
void VariantInit(VARIANT* v) { std::memset(v, 0, sizeof *v); }

HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_INVALIDARG;
  // A reference does not own what it points to, so only the pointer is dropped.
  if ((v->vt & VT_BYREF) == 0) {
    switch (v->vt) {
      case VT_BSTR: SysFreeString(v->bstrVal); break;
      case VT_DISPATCH:
      case VT_UNKNOWN:
        if (v->punkVal != nullptr) v->punkVal->Release();
        break;
      default: break;
    }
  }
  // Leaves the value empty, so clearing it a second time frees nothing twice.
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
  if (dst == nullptr || src == nullptr) return E_INVALIDARG;
  if (dst == src) return S_OK;
  // Everything is built in `copy` first: a failed allocation leaves `dst` as it was, and an object
  // held by both sides gets its new reference before the old one is released.
  VARIANT copy = *src;
  if ((src->vt & VT_BYREF) == 0) {
    if (src->vt == VT_BSTR && src->bstrVal != nullptr) {
      // The length comes from the string's prefix, so zeros inside the text survive.
      copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
      if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) && src->punkVal != nullptr) {
      src->punkVal->AddRef();
    }
  }
  VariantClear(dst);
  *dst = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dst, const VARIANT* src) {
  if (dst == nullptr || src == nullptr) return E_INVALIDARG;
  VARIANT plain;
  if (!Dereference(*src, &plain)) return DISP_E_BADVARTYPE;
  // Needed because `plain` only borrows its string or object; VariantCopy makes a copy that `dst`
  // can own. It is finished before `dst` is cleared, so `src` may be `dst` itself or refer to it.
  VARIANT copy;
  VariantInit(&copy);
  HRESULT hr = VariantCopy(&copy, &plain);
  if (FAILED(hr)) return hr;
  VariantClear(dst);
  *dst = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, std::uint16_t flags, VARTYPE vt) {
  if (dst == nullptr || src == nullptr) return E_INVALIDARG;
  VARIANT plain;
  if (!Dereference(*src, &plain)) return DISP_E_BADVARTYPE;
  VARIANT result;
  VariantInit(&result);
  // The same type needs no conversion, which is also the only way VT_NULL and VT_ERROR are
  // accepted as targets.
  if (plain.vt == vt) {
    HRESULT hr = VariantCopy(&result, &plain);
    if (FAILED(hr)) return hr;
  } else if ((vt == VT_DISPATCH || vt == VT_UNKNOWN) &&
             (plain.vt == VT_DISPATCH || plain.vt == VT_UNKNOWN)) {
    if (plain.punkVal == nullptr) {
      result.vt = vt;
    } else {
      const IID& iid = vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
      void* object = nullptr;
      if (FAILED(plain.punkVal->QueryInterface(iid, &object))) return DISP_E_TYPEMISMATCH;
      result.vt = vt;
      // QueryInterface hands over a reference of its own, which `result` now owns. All pointers in
      // the VARIANT share storage, so this sets the object pointer as well.
      result.byref = object;
    }
  } else if (vt == VT_NULL || vt == VT_ERROR || vt == VT_DISPATCH || vt == VT_UNKNOWN) {
    return DISP_E_TYPEMISMATCH;
  } else {
    Scalar s{};
    HRESULT hr = ReadScalar(plain, flags, &s);
    if (FAILED(hr)) return hr;
    hr = Convert(s, flags, vt, &result);
    if (FAILED(hr)) return hr;
  }
  // The result is complete and independent by now, so `dst` may be freed even if the source refers
  // to it. Every failure has returned earlier with `dst` unchanged.
  if (dst != src) VariantClear(dst);
  // When converting in place the source is consumed: free what it owned.
  if (dst == src && (src->vt & VT_BYREF) == 0) VariantClear(dst);
  *dst = result;
  return S_OK;
}

// Also serves as the range check for dates; `st` is left untouched when the result is false.
bool VariantTimeToSystemTime(DATE date, SYSTEMTIME* st) {
  if (!(date > -657435.0 && date < 2958466.0)) return false;  // years 100 to 9999
  double whole = std::trunc(date);
  // The fraction is the time of day even before day 0, counted forwards: -1.25 is 6:00 on
  // 1899-12-29.
  double fraction = std::fabs(date - whole);
  auto seconds = static_cast<std::int64_t>(std::llround(fraction * 86400.0));
  auto days = static_cast<std::int64_t>(whole);
  // A fraction of 0.999999 is 86399.9 seconds, which rounds to 86400, an hour of 24 without this
  // step.
  if (seconds >= 86400) {  // rounding carried into the next calendar day
    seconds -= 86400;
    days += 1;
  }
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  st->wYear = static_cast<std::uint16_t>(y);
  st->wMonth = static_cast<std::uint16_t>(m);
  st->wDay = static_cast<std::uint16_t>(d);
  // 1899-12-30 was a Saturday.
  st->wDayOfWeek = static_cast<std::uint16_t>(((days % 7) + 7 + 6) % 7);
  st->wHour = static_cast<std::uint16_t>(seconds / 3600);
  st->wMinute = static_cast<std::uint16_t>(seconds / 60 % 60);
  st->wSecond = static_cast<std::uint16_t>(seconds % 60);
  // The time was rounded to whole seconds above.
  st->wMilliseconds = 0;
  return true;
}

}  // namespace dovetail
