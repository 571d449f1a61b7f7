// VARIANT: the tagged value of automation calls, with clear, copy and the
// change-type service.
#ifndef DOVETAIL_PLATFORM_AUTOMATION_VARIANT_H_
#define DOVETAIL_PLATFORM_AUTOMATION_VARIANT_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/automation/bstr.h"
#include "platform/automation/hresult.h"

namespace dovetail {

#ifdef _WIN32
// The platform's VARIANT (24 bytes), its VT_ numbers (a global enumeration)
// and oleaut32's value functions. VARIANT_TRUE, VARIANT_FALSE and the
// VARIANT_ flags are macros there.
using ::CY;
using ::DATE;
using ::SCODE;
using ::VARIANT;
using ::VARIANTARG;
using ::VARIANT_BOOL;
using ::VARTYPE;
using ::VariantClear;
using ::VariantInit;
// The system declares the sources of these without const; they do not change them.
inline HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
  return ::VariantCopy(dst, const_cast<VARIANT*>(src));
}
inline HRESULT VariantCopyInd(VARIANT* dst, const VARIANT* src) {
  return ::VariantCopyInd(dst, const_cast<VARIANT*>(src));
}
inline HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, USHORT flags, VARTYPE vt) {
  return ::VariantChangeType(dst, const_cast<VARIANT*>(src), flags, vt);
}
#else
struct IUnknown;
struct IDispatch;

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using SCODE = std::int32_t;
using DATE = double;  // days since 1899-12-30; the fraction is the time of day

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_FILETIME = 64,
  VT_BLOB = 65,
  VT_STREAM = 66,
  VT_STORAGE = 67,
  VT_STREAMED_OBJECT = 68,
  VT_STORED_OBJECT = 69,
  VT_BLOB_OBJECT = 70,
  VT_CF = 71,
  VT_CLSID = 72,
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

// Currency: a 64-bit integer scaled by 10,000.
struct CY {
  std::int64_t int64;
};

struct VARIANT {
  VARTYPE vt;
  std::uint16_t wReserved1;
  std::uint16_t wReserved2;
  std::uint16_t wReserved3;
  union {
    std::int64_t llVal;
    std::uint64_t ullVal;
    std::int32_t lVal;
    std::uint32_t ulVal;
    std::int32_t intVal;
    std::uint32_t uintVal;
    std::int16_t iVal;
    std::uint16_t uiVal;
    std::int8_t cVal;
    std::uint8_t bVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    std::int64_t* pllVal;
    std::uint64_t* pullVal;
    std::int32_t* plVal;
    std::uint32_t* pulVal;
    std::int32_t* pintVal;
    std::uint32_t* puintVal;
    std::int16_t* piVal;
    std::uint16_t* puiVal;
    std::int8_t* pcVal;
    std::uint8_t* pbVal;
    float* pfltVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    CY* pcyVal;
    DATE* pdate;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    void* byref;
  };
};
using VARIANTARG = VARIANT;

// Flags of VariantChangeType.
constexpr std::uint16_t VARIANT_NOVALUEPROP = 0x01;
constexpr std::uint16_t VARIANT_ALPHABOOL = 0x02;  // booleans as "True"/"False"

void VariantInit(VARIANT* v);
// Frees what `v` owns (not what a VT_BYREF value points to); `v` becomes VT_EMPTY.
HRESULT VariantClear(VARIANT* v);
// Clears `dst`, then makes it a deep copy of `src` (VT_BYREF values copy the pointer).
HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);
// As VariantCopy, but a VT_BYREF `src` is copied as the value it points to.
HRESULT VariantCopyInd(VARIANT* dst, const VARIANT* src);
// Converts `src` (by reference or not) to type `vt` into `dst`, which may be
// `src` itself. On failure `dst` is left as it was and the standard code is
// returned: DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW or DISP_E_BADVARTYPE.
HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, std::uint16_t flags, VARTYPE vt);
#endif  // _WIN32

// The missing-argument marker: VT_ERROR with DISP_E_PARAMNOTFOUND.
VARIANT MissingArgument();
bool IsMissingArgument(const VARIANT& v);

// Makers of owned values (the caller clears them).
VARIANT MakeBstrVariant(std::string_view utf8);
VARIANT MakeI4Variant(std::int32_t value);
VARIANT MakeBoolVariant(VARIANT_BOOL value);
VARIANT MakeR8Variant(double value);

// A VT_VARIANT|VT_BYREF value that refers to `target` (owns nothing).
VARIANT VariantReference(VARIANT* target);

// The text of `v` through the change-type service; nullopt when it fails.
std::optional<std::string> VariantText(const VARIANT& v);

// Owns one value of type T that `Init` sets to empty and `Clear` frees;
// clears it on destruction. Moving hands the value over and leaves an empty
// one behind.
template <class T, void (*Init)(T*), HRESULT (*Clear)(T*)>
class UniqueValue {
 public:
  UniqueValue() { Init(&v_); }
  explicit UniqueValue(const T& owned) : v_(owned) {}
  UniqueValue(const UniqueValue&) = delete;
  UniqueValue& operator=(const UniqueValue&) = delete;
  UniqueValue(UniqueValue&& o) noexcept : v_(o.v_) { Init(&o.v_); }
  UniqueValue& operator=(UniqueValue&& o) noexcept {
    if (this != &o) {
      Clear(&v_);
      v_ = o.v_;
      Init(&o.v_);
    }
    return *this;
  }
  ~UniqueValue() { Clear(&v_); }
  T* get() { return &v_; }
  const T& operator*() const { return v_; }
  const T* operator->() const { return &v_; }

 private:
  T v_;
};

using UniqueVariant = UniqueValue<VARIANT, VariantInit, VariantClear>;

#ifdef _WIN32
using ::SYSTEMTIME;
using ::VariantTimeToSystemTime;
#else
// A calendar time, as the standard's SYSTEMTIME.
struct SYSTEMTIME {
  std::uint16_t wYear;
  std::uint16_t wMonth;
  std::uint16_t wDayOfWeek;  // 0 is Sunday
  std::uint16_t wDay;
  std::uint16_t wHour;
  std::uint16_t wMinute;
  std::uint16_t wSecond;
  std::uint16_t wMilliseconds;
};

// DATE to calendar time, rounded to the nearest second. Returns false for a
// date outside the years 100 to 9999.
bool VariantTimeToSystemTime(DATE date, SYSTEMTIME* st);
#endif  // _WIN32
bool SystemTimeToVariantTime(const SYSTEMTIME& st, DATE* date);
// The same calendar time as the C library's broken-down time (tm_isdst -1:
// not known).
std::tm CalendarTime(const SYSTEMTIME& st);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_AUTOMATION_VARIANT_H_
