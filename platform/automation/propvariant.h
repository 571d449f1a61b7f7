// PROPVARIANT: the tagged value of document property sets, with the types
// the property-set format defines, and its clear and copy.
//
// Payloads live in task memory (CoTaskMemAlloc) except BSTRs, which are
// SysAlloc'ed. VT_LPSTR text is UTF-8 inside the component; the property-set
// codec converts it to and from a set's code page. Indirect values (VT_STREAM,
// VT_STORAGE, VT_STREAMED_OBJECT, VT_STORED_OBJECT, VT_VERSIONED_STREAM) and
// VT_ARRAY values carry their type only: the document keeps their bytes.
#ifndef DOVETAIL_PLATFORM_AUTOMATION_PROPVARIANT_H_
#define DOVETAIL_PLATFORM_AUTOMATION_PROPVARIANT_H_

#include <cstddef>
#include <cstdint>

#include "platform/automation/bstr.h"
#include "platform/automation/guid.h"
#include "platform/automation/hresult.h"
#include "platform/automation/variant.h"

namespace dovetail {

using LPSTR = char*;
using LPWSTR = OLECHAR*;  // the automation character type, as BSTR

constexpr VARTYPE VT_VERSIONED_STREAM = 73;

// Task memory: the allocator of PROPVARIANT payloads. Null for 0 bytes is allowed.
#ifdef _WIN32
using ::CoTaskMemAlloc;
using ::CoTaskMemFree;
#else
void* CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void* p);
#endif

// 100-nanosecond intervals since 1601-01-01 00:00 UTC.
struct FILETIME {
  std::uint32_t dwLowDateTime;
  std::uint32_t dwHighDateTime;
};

struct BLOB {
  std::uint32_t cbSize;
  std::uint8_t* pBlobData;
};

// Clipboard data: cbSize counts the 4-byte format plus the data bytes.
struct CLIPDATA {
  std::uint32_t cbSize;
  std::int32_t ulClipFmt;
  std::uint8_t* pClipData;
};

struct DECIMAL {
  std::uint16_t wReserved;
  std::uint8_t scale;
  std::uint8_t sign;  // 0x80 for negative
  std::uint32_t Hi32;
  std::uint64_t Lo64;
};

// The value of a VT_VECTOR: a counted array in task memory.
template <typename T>
struct CountedArray {
  std::uint32_t cElems;
  T* pElems;
};

struct PROPVARIANT {
  VARTYPE vt;
  std::uint16_t wReserved1;
  std::uint16_t wReserved2;
  std::uint16_t wReserved3;
  union {
    std::int8_t cVal;
    std::uint8_t bVal;
    std::int16_t iVal;
    std::uint16_t uiVal;
    std::int32_t lVal;
    std::uint32_t ulVal;
    std::int32_t intVal;
    std::uint32_t uintVal;
    std::int64_t hVal;
    std::uint64_t uhVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    DECIMAL decVal;
    FILETIME filetime;
    CLSID* puuid;
    CLIPDATA* pclipdata;
    BSTR bstrVal;
    BLOB blob;
    LPSTR pszVal;
    LPWSTR pwszVal;
    CountedArray<std::int8_t> cac;
    CountedArray<std::uint8_t> caub;
    CountedArray<std::int16_t> cai;
    CountedArray<std::uint16_t> caui;
    CountedArray<std::int32_t> cal;
    CountedArray<std::uint32_t> caul;
    CountedArray<std::int64_t> cah;
    CountedArray<std::uint64_t> cauh;
    CountedArray<float> caflt;
    CountedArray<double> cadbl;
    CountedArray<VARIANT_BOOL> cabool;
    CountedArray<SCODE> cascode;
    CountedArray<CY> cacy;
    CountedArray<DATE> cadate;
    CountedArray<FILETIME> cafiletime;
    CountedArray<CLSID> cauuid;
    CountedArray<CLIPDATA> caclipdata;
    CountedArray<BSTR> cabstr;
    CountedArray<LPSTR> calpstr;
    CountedArray<LPWSTR> calpwstr;
    CountedArray<PROPVARIANT> capropvar;
  };
};

void PropVariantInit(PROPVARIANT* pv);
// Frees what `pv` owns; `pv` becomes VT_EMPTY. DISP_E_BADVARTYPE (and `pv`
// untouched) for a type this header does not define.
HRESULT PropVariantClear(PROPVARIANT* pv);
// Clears `dst`, then makes it a deep copy of `src`. On failure `dst` is VT_EMPTY.
HRESULT PropVariantCopy(PROPVARIANT* dst, const PROPVARIANT* src);
// True iff `vt` is a type that PROPVARIANT defines (scalar, vector or array).
bool IsPropVariantType(VARTYPE vt);

// Calls f(pv->ca...), the counted array of a VT_VECTOR value, with the member
// that matches its element type. Returns false for a value that is no vector
// and for an element type that vectors do not have.
template <typename P, typename F>
bool VisitVectorArray(P* pv, F&& f) {
  if ((pv->vt & VT_VECTOR) == 0) return false;
  switch (pv->vt & ~VT_VECTOR) {
    case VT_I1: f(pv->cac); return true;
    case VT_UI1: f(pv->caub); return true;
    case VT_I2: f(pv->cai); return true;
    case VT_UI2: f(pv->caui); return true;
    case VT_I4: f(pv->cal); return true;
    case VT_UI4: f(pv->caul); return true;
    case VT_I8: f(pv->cah); return true;
    case VT_UI8: f(pv->cauh); return true;
    case VT_R4: f(pv->caflt); return true;
    case VT_R8: f(pv->cadbl); return true;
    case VT_BOOL: f(pv->cabool); return true;
    case VT_ERROR: f(pv->cascode); return true;
    case VT_CY: f(pv->cacy); return true;
    case VT_DATE: f(pv->cadate); return true;
    case VT_FILETIME: f(pv->cafiletime); return true;
    case VT_CLSID: f(pv->cauuid); return true;
    case VT_CF: f(pv->caclipdata); return true;
    case VT_BSTR: f(pv->cabstr); return true;
    case VT_LPSTR: f(pv->calpstr); return true;
    case VT_LPWSTR: f(pv->calpwstr); return true;
    case VT_VARIANT: f(pv->capropvar); return true;
    default: return false;
  }
}

// Owns one PROPVARIANT; clears it on destruction.
using UniquePropVariant = UniqueValue<PROPVARIANT, PropVariantInit, PropVariantClear>;

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_AUTOMATION_PROPVARIANT_H_
