/*
 * Tests deep copy, clear and type checking of PROPVARIANT values. Payloads are built by hand in
 * task memory with the two helpers, then handed to UniquePropVariant owners, whose destructors
 * clear them. Raw PROPVARIANT locals are used where nothing has to be freed or where ownership
 * moves elsewhere.
 */
#include "platform/automation/propvariant.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dovetail {
namespace {

template <typename T>
T* TaskArray(std::initializer_list<T> items) {
  // The items are copied one by one and not deeply, so pointers among them now belong to the
  // array, and clearing the value that holds it frees them too.
  auto* p = static_cast<T*>(CoTaskMemAlloc(items.size() * sizeof(T)));
  std::copy(items.begin(), items.end(), p);
  return p;
}

char* TaskText(const char* s) {
  // The extra byte is for the terminating null.
  auto* p = static_cast<char*>(CoTaskMemAlloc(std::strlen(s) + 1));
  std::memcpy(p, s, std::strlen(s) + 1);
  return p;
}

TEST(PropVariant, CopyIsDeepAndClearFreesEverything) {
  UniquePropVariant texts;
  texts.get()->vt = VT_VECTOR | VT_LPSTR;
  texts.get()->calpstr = {2, TaskArray<LPSTR>({TaskText("one"), TaskText("two")})};

  UniquePropVariant values;
  PROPVARIANT inner[2];
  PropVariantInit(&inner[0]);
  PropVariantInit(&inner[1]);
  inner[0].vt = VT_BSTR;
  inner[0].bstrVal = BstrFromUtf8("bstr");
  PropVariantCopy(&inner[1], texts.operator->());
  values.get()->vt = VT_VECTOR | VT_VARIANT;
  // The two structs are copied as they are, so the BSTR and the string vector now belong to
  // `values`. `inner` must not be cleared as well, or both would be freed twice.
  values.get()->capropvar = {2, TaskArray<PROPVARIANT>({inner[0], inner[1]})};

  UniquePropVariant clip;
  clip.get()->vt = VT_CF;
  // The size 7 is the 4-byte format plus the 3 data bytes.
  clip.get()->pclipdata = TaskArray<CLIPDATA>({{7, -1, TaskArray<std::uint8_t>({1, 2, 3})}});

  UniquePropVariant clipCopy;
  ASSERT_EQ(PropVariantCopy(clipCopy.get(), clip.operator->()), S_OK);
  ASSERT_NE(clipCopy->pclipdata, clip->pclipdata);
  ASSERT_NE(clipCopy->pclipdata->pClipData, clip->pclipdata->pClipData);
  EXPECT_EQ(clipCopy->pclipdata->pClipData[2], 3);
  UniquePropVariant copy;
  ASSERT_EQ(PropVariantCopy(copy.get(), values.operator->()), S_OK);
  ASSERT_NE(copy->capropvar.pElems, values->capropvar.pElems);
  // Writing through the copy, two levels down, must leave the source text at "one"; a shared
  // string would show the capital letter.
  copy.get()->capropvar.pElems[1].calpstr.pElems[0][0] = 'O';
  EXPECT_STREQ(values->capropvar.pElems[1].calpstr.pElems[0], "one");
  EXPECT_EQ(Utf8FromBstr(copy->capropvar.pElems[0].bstrVal), "bstr");
  EXPECT_EQ(PropVariantClear(copy.get()), S_OK);
  EXPECT_EQ(copy->vt, VT_EMPTY);
}

TEST(PropVariant, ScalarsCopyUnchanged) {
  PROPVARIANT values[4];
  for (PROPVARIANT& v : values) PropVariantInit(&v);
  values[0].vt = VT_I4;
  values[0].lVal = 42;
  values[1].vt = VT_R8;
  values[1].dblVal = 0.1;  // its low 32 bits are not zero
  values[2].vt = VT_FILETIME;
  values[2].filetime = {0x89ABCDEF, 0x01D9F000};
  values[3].vt = VT_I8;
  values[3].hVal = -5'000'000'000;
  for (const PROPVARIANT& v : values) {
    UniquePropVariant copy;
    ASSERT_EQ(PropVariantCopy(copy.get(), &v), S_OK) << v.vt;
    EXPECT_EQ(copy->vt, v.vt);
    // Reading uhVal compares eight payload bytes at once, whichever member was set.
    EXPECT_EQ(copy->uhVal, v.uhVal) << v.vt;
    PROPVARIANT cleared = v;
    // A clear that took the scalar for a vector would try to free this stack address.
    cleared.cal.pElems = reinterpret_cast<std::int32_t*>(&cleared);  // bytes a scalar leaves unused
    EXPECT_EQ(PropVariantClear(&cleared), S_OK) << v.vt;  // frees nothing
  }
}

TEST(PropVariant, OnlyTheFormatsTypesAreValues) {
  for (VARTYPE vt : {VARTYPE(VT_EMPTY), VARTYPE(VT_I4), VARTYPE(VT_LPWSTR), VARTYPE(VT_FILETIME),
                     VARTYPE(VT_BLOB), VARTYPE(VT_STREAM), VT_VERSIONED_STREAM, VARTYPE(VT_VECTOR | VT_VARIANT),
                     VARTYPE(VT_VECTOR | VT_CLSID), VARTYPE(VT_ARRAY | VT_I4)}) {
    EXPECT_TRUE(IsPropVariantType(vt)) << vt;
  }
  for (VARTYPE vt : {VARTYPE(VT_VARIANT), VARTYPE(VT_DISPATCH), VARTYPE(VT_VECTOR | VT_BLOB),
                     VARTYPE(VT_ARRAY | VT_LPSTR), VARTYPE(VT_BYREF | VT_I4), VARTYPE(0x0FFF)}) {
    EXPECT_FALSE(IsPropVariantType(vt)) << vt;
  }
  PROPVARIANT bad;
  PropVariantInit(&bad);
  // Clear refuses this type, so `bad` stays a raw local with nothing to release.
  bad.vt = VT_DISPATCH;
  EXPECT_EQ(PropVariantClear(&bad), DISP_E_BADVARTYPE);
  UniquePropVariant copy;
  EXPECT_EQ(PropVariantCopy(copy.get(), &bad), DISP_E_BADVARTYPE);
}

}  // namespace
}  // namespace dovetail
