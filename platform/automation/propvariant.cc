/*
 * Decides which type tags a PROPVARIANT may carry, and clears and deep-copies values by that tag.
 * Clear and copy both check the tag first, handle single values in a switch and send the rest to
 * VisitVectorArray, which picks the typed array of a vector. Overloads of FreeElement and
 * CopyElement then work per element, calling back into clear and copy for nested PROPVARIANTs.
 * Clear reads the tag, so a value must be initialized before it is cleared or used as the
 * destination of a copy.
 */
#include "platform/automation/propvariant.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace dovetail {

namespace {

// A lone VT_VARIANT is rejected: it counts only as the element type of a vector or array.
bool IsScalarType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2:
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_I8: case VT_UI8:
    case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BOOL: case VT_ERROR:
    case VT_DECIMAL: case VT_FILETIME: case VT_CLSID: case VT_CF: case VT_BSTR:
    case VT_LPSTR: case VT_LPWSTR: case VT_BLOB: case VT_BLOB_OBJECT: case VT_STREAM:
    case VT_STORAGE: case VT_STREAMED_OBJECT: case VT_STORED_OBJECT:
    case VT_VERSIONED_STREAM:
      return true;
    default:
      return false;
  }
}

bool IsArrayElementType(VARTYPE base) {
  switch (base) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BSTR: case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_DECIMAL:
    case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

// Null means either nothing to copy or a failed allocation, so callers look at the source to tell
// the two apart.
template <typename T>
T* AllocCopy(const T* src, std::size_t count) {
  if (count == 0 || src == nullptr) return nullptr;
  auto* dst = static_cast<T*>(CoTaskMemAlloc(count * sizeof(T)));
  if (dst != nullptr) std::memcpy(static_cast<void*>(dst), src, count * sizeof(T));
  return dst;
}

template <typename C>
C* CopyText(const C* src) {
  if (src == nullptr) return nullptr;
  std::size_t n = 0;
  while (src[n] != 0) ++n;
  // The terminator is copied too: "abc" takes 4 characters and "" takes 1, so an empty string
  // stays distinct from null.
  return AllocCopy(src, n + 1);
}

// Element payloads: strings and clipboard data own memory, values recurse.
void FreeElement(VARTYPE, PROPVARIANT& e) { PropVariantClear(&e); }
void FreeElement(VARTYPE, LPSTR& e) { CoTaskMemFree(e); }
// BSTR and LPWSTR are both OLECHAR*, so they share this overload and only `base` tells which
// allocator owns the memory.
void FreeElement(VARTYPE base, OLECHAR*& e) {
  if (base == VT_BSTR) SysFreeString(e); else CoTaskMemFree(e);
}
void FreeElement(VARTYPE, CLIPDATA& e) { CoTaskMemFree(e.pClipData); }
template <typename T>
void FreeElement(VARTYPE, T&) {}

bool CopyElement(VARTYPE, PROPVARIANT* dst, const PROPVARIANT& src) {
  // The element's memory is raw, and PropVariantCopy clears its destination first; without this it
  // would free garbage pointers.
  PropVariantInit(dst);
  return SUCCEEDED(PropVariantCopy(dst, &src));
}
bool CopyElement(VARTYPE, LPSTR* dst, const LPSTR& src) {
  *dst = CopyText(src);
  return src == nullptr || *dst != nullptr;
}
// A BSTR is copied by its stored length, which keeps embedded null characters; CopyText stops at
// the first one.
bool CopyElement(VARTYPE base, OLECHAR** dst, OLECHAR* const& src) {
  *dst = base == VT_BSTR ? SysAllocStringLen(src, SysStringLen(src)) : CopyText(src);
  return src == nullptr || *dst != nullptr;
}
bool CopyElement(VARTYPE, CLIPDATA* dst, const CLIPDATA& src) {
  *dst = src;
  // A cbSize of 20 means 16 data bytes. Anything below 4 counts as no data, as the unsigned
  // subtraction would otherwise wrap to a huge size.
  std::size_t bytes = src.cbSize >= 4 ? src.cbSize - 4 : 0;
  dst->pClipData = AllocCopy(src.pClipData, bytes);
  return bytes == 0 || src.pClipData == nullptr || dst->pClipData != nullptr;
}
template <typename T>
bool CopyElement(VARTYPE, T* dst, const T& src) {
  *dst = src;
  return true;
}

}  // namespace

#ifndef _WIN32  // ole32's there
void* CoTaskMemAlloc(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
void CoTaskMemFree(void* p) { std::free(p); }
#endif

bool IsPropVariantType(VARTYPE vt) {
  if ((vt & VT_VECTOR) != 0) {
    PROPVARIANT probe;
    PropVariantInit(&probe);
    // The visitor does nothing, so the result is just whether VisitVectorArray has a case for the
    // element type.
    probe.vt = vt;
    return VisitVectorArray(&probe, [](auto&) {});
  }
  if ((vt & VT_ARRAY) != 0) return IsArrayElementType(vt & ~VT_ARRAY);
  return IsScalarType(vt);
}

void PropVariantInit(PROPVARIANT* pv) { std::memset(static_cast<void*>(pv), 0, sizeof *pv); }

HRESULT PropVariantClear(PROPVARIANT* pv) {
  if (pv == nullptr) return E_INVALIDARG;
  if (!IsPropVariantType(pv->vt)) return DISP_E_BADVARTYPE;
  VARTYPE base = pv->vt & ~VT_VECTOR;
  // The switch sees the whole tag: VT_VECTOR | VT_LPSTR (0x1000 | 30 = 0x101E) misses the VT_LPSTR
  // case and reaches the default, as do plain numbers, for which the visit does nothing.
  switch (pv->vt) {
    case VT_BSTR: SysFreeString(pv->bstrVal); break;
    case VT_LPSTR: CoTaskMemFree(pv->pszVal); break;
    case VT_LPWSTR: CoTaskMemFree(pv->pwszVal); break;
    case VT_BLOB: case VT_BLOB_OBJECT: CoTaskMemFree(pv->blob.pBlobData); break;
    case VT_CLSID: CoTaskMemFree(pv->puuid); break;
    case VT_CF:
      if (pv->pclipdata != nullptr) CoTaskMemFree(pv->pclipdata->pClipData);
      CoTaskMemFree(pv->pclipdata);
      break;
    default:
      VisitVectorArray(pv, [base](auto& array) {
        for (std::uint32_t i = 0; array.pElems != nullptr && i < array.cElems; ++i) {
          FreeElement(base, array.pElems[i]);
        }
        CoTaskMemFree(array.pElems);
      });
      break;
  }
  PropVariantInit(pv);
  return S_OK;
}

HRESULT PropVariantCopy(PROPVARIANT* dst, const PROPVARIANT* src) {
  if (dst == nullptr || src == nullptr) return E_INVALIDARG;
  if (!IsPropVariantType(src->vt)) return DISP_E_BADVARTYPE;
  // Clearing `dst` below would otherwise destroy the source of a self-copy.
  if (dst == src) return S_OK;
  PropVariantClear(dst);
  // Starts as a shallow copy, which completes plain values; the cases below replace the pointers
  // it still shares with `src`.
  PROPVARIANT copy = *src;
  bool ok = true;
  switch (src->vt) {
    case VT_BSTR:
      copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
      ok = src->bstrVal == nullptr || copy.bstrVal != nullptr;
      break;
    case VT_LPSTR: ok = CopyElement(VT_LPSTR, &copy.pszVal, src->pszVal); break;
    case VT_LPWSTR: ok = CopyElement(VT_LPWSTR, &copy.pwszVal, src->pwszVal); break;
    case VT_BLOB: case VT_BLOB_OBJECT:
      copy.blob.pBlobData = AllocCopy(src->blob.pBlobData, src->blob.cbSize);
      ok = src->blob.cbSize == 0 || src->blob.pBlobData == nullptr ||
           copy.blob.pBlobData != nullptr;
      break;
    case VT_CLSID:
      copy.puuid = AllocCopy(src->puuid, 1);
      ok = src->puuid == nullptr || copy.puuid != nullptr;
      break;
    case VT_CF:
      copy.pclipdata = nullptr;
      if (src->pclipdata != nullptr) {
        copy.pclipdata = AllocCopy(src->pclipdata, 1);
        ok = copy.pclipdata != nullptr &&
             CopyElement(VT_CF, copy.pclipdata, *src->pclipdata);
        if (!ok) {
          CoTaskMemFree(copy.pclipdata);
          copy.pclipdata = nullptr;
        }
      }
      break;
    default: {
      VARTYPE base = src->vt & ~VT_VECTOR;
      VisitVectorArray(&copy, [&](auto& array) {
        using Elem = std::remove_pointer_t<decltype(array.pElems)>;
        const Elem* from = array.pElems;
        std::uint32_t count = from == nullptr ? 0 : array.cElems;
        // Detaches the copy from the source's elements before allocating, so that the cleanup
        // after a failure cannot free them.
        array.cElems = 0;
        array.pElems = nullptr;
        if (count == 0) return;
        array.pElems = static_cast<Elem*>(CoTaskMemAlloc(count * sizeof(Elem)));
        if (array.pElems == nullptr) {
          ok = false;
          return;
        }
        for (; array.cElems < count && ok; ++array.cElems) {
          ok = CopyElement(base, &array.pElems[array.cElems], from[array.cElems]);
        }
        // The loop still increments after a failure: if element 2 fails, cElems reaches 3 and
        // drops back to 2, so the clear below frees elements 0 and 1.
        if (!ok) --array.cElems;  // the failed element owns nothing
      });
      break;
    }
  }
  *dst = copy;
  if (!ok) {
    PropVariantClear(dst);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace dovetail
