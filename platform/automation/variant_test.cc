/*
 * Checks how VARIANT values convert to text and numbers, how references are read through, how
 * copies and clearing treat ownership, and how DATE and SYSTEMTIME map to each other. Most tests
 * are tables run through one loop. Of builds a source of a given type, and TextOf turns the
 * outcome of a conversion, failure included, into one string that a table can compare.
 */
#include "platform/automation/variant.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dovetail {
namespace {

// Sets only the type, and the caller fills in the matching union member. Cases that fill in none,
// such as the null VT_DISPATCH, rely on what VariantInit leaves there.
VARIANT Of(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}

std::string TextOf(const VARIANT& v, std::uint16_t flags = 0) {
  UniqueVariant out;
  HRESULT hr = VariantChangeType(out.get(), &v, flags, VT_BSTR);
  if (FAILED(hr)) return "failed:" + HresultName(hr);
  EXPECT_EQ(out->vt, VT_BSTR);
  return Utf8FromBstr(out->bstrVal);
}

TEST(Variant, ChangeTypeToText) {
  VARIANT i2 = Of(VT_I2); i2.iVal = -7;
  VARIANT i4 = Of(VT_I4); i4.lVal = 2147483647;
  // The largest unsigned 64-bit value: a detour through a signed integer or a double would change
  // its digits.
  VARIANT ui8 = Of(VT_UI8); ui8.ullVal = 18446744073709551615ull;
  VARIANT i1 = Of(VT_I1); i1.cVal = -128;
  VARIANT r8 = Of(VT_R8); r8.dblVal = 0.1;
  VARIANT r8big = Of(VT_R8); r8big.dblVal = 1e20;
  VARIANT r4 = Of(VT_R4); r4.fltVal = 1.5f;
  // VT_CY counts ten-thousandths, so 12345 is 1.2345, and -20000 is -2 with its zero decimals
  // dropped.
  VARIANT cy = Of(VT_CY); cy.cyVal.int64 = 12345;
  VARIANT cyWhole = Of(VT_CY); cyWhole.cyVal.int64 = -20000;
  // VARIANT_TRUE is -1, which is also its plain text; the word True appears only with
  // VARIANT_ALPHABOOL.
  VARIANT t = Of(VT_BOOL); t.boolVal = VARIANT_TRUE;
  VARIANT f = Of(VT_BOOL); f.boolVal = VARIANT_FALSE;
  // A DATE counts days from 1899-12-30, with the time of day as its fraction. The text drops the
  // time of a whole number, and drops the date for day 0, so 0.75 gives just 6:00:00 PM.
  VARIANT date = Of(VT_DATE); date.date = 46013.5;  // 2025-12-22 12:00
  VARIANT dateOnly = Of(VT_DATE); dateOnly.date = 46013;
  VARIANT timeOnly = Of(VT_DATE); timeOnly.date = 0.75;
  VARIANT empty = Of(VT_EMPTY);
  VARIANT null = Of(VT_NULL);
  VARIANT error = Of(VT_ERROR); error.scode = E_FAIL;
  VARIANT missing = MissingArgument();
  VARIANT dispatchNull = Of(VT_DISPATCH);
  struct Case {
    const VARIANT* v;
    std::uint16_t flags;
    const char* want;
  } cases[] = {
      {&i2, 0, "-7"},
      {&i4, 0, "2147483647"},
      {&ui8, 0, "18446744073709551615"},
      {&i1, 0, "-128"},
      {&r8, 0, "0.1"},
      {&r8big, 0, "1E+20"},
      {&r4, 0, "1.5"},
      {&cy, 0, "1.2345"},
      {&cyWhole, 0, "-2"},
      {&t, 0, "-1"},
      {&f, 0, "0"},
      {&t, VARIANT_ALPHABOOL, "True"},
      {&date, 0, "12/22/2025 12:00:00 PM"},
      {&dateOnly, 0, "12/22/2025"},
      {&timeOnly, 0, "6:00:00 PM"},
      {&empty, 0, ""},
      {&null, 0, "failed:DISP_E_TYPEMISMATCH"},
      {&error, 0, "failed:DISP_E_TYPEMISMATCH"},
      {&missing, 0, "failed:DISP_E_TYPEMISMATCH"},
      {&dispatchNull, 0, "failed:DISP_E_TYPEMISMATCH"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextOf(*c.v, c.flags), c.want) << "vt " << c.v->vt;
  }
}

TEST(Variant, ByReferenceIsReadThrough) {
  std::int32_t number = 42;
  VARIANT ref = Of(VT_I4 | VT_BYREF);
  ref.plVal = &number;
  EXPECT_EQ(TextOf(ref), "42");

  // The reference leads to another VARIANT, whose own type then decides the conversion. inner
  // keeps ownership of the string.
  UniqueVariant inner(MakeBstrVariant("inside"));
  VARIANT variantRef = Of(VT_VARIANT | VT_BYREF);
  variantRef.pvarVal = inner.get();
  EXPECT_EQ(TextOf(variantRef), "inside");

  // pbstrVal is not set here. The expected error is the one for a bad type, as for the unknown
  // type number below, and not a type mismatch.
  VARIANT dangling = Of(VT_BSTR | VT_BYREF);
  EXPECT_EQ(TextOf(dangling), "failed:DISP_E_BADVARTYPE");
  VARIANT unknownType = Of(0x7F);
  EXPECT_EQ(TextOf(unknownType), "failed:DISP_E_BADVARTYPE");
}

TEST(Variant, ChangeTypeToNumbers) {
  // want counts only when hr is S_OK; the failing rows hold 0 as a filler.
  struct Case {
    VARIANT src;
    VARTYPE vt;
    HRESULT hr;
    std::int64_t want;
  };
  // Halves go to the even neighbour: 2.5 gives 2, and the text "1.5" gives 2 as well.
  VARIANT half = Of(VT_R8); half.dblVal = 2.5;
  VARIANT big = Of(VT_R8); big.dblVal = 3e9;
  VARIANT yes = Of(VT_BOOL); yes.boolVal = VARIANT_TRUE;
  VARIANT negative = Of(VT_I4); negative.lVal = -1;
  // Each is one more than the largest value of its target type, and is exact as a double. The
  // limits themselves are not: converted to double they round up to these very numbers, so a range
  // check that only refuses values greater than the converted limit would let both through.
  VARIANT twoTo63 = Of(VT_R8); twoTo63.dblVal = 9223372036854775808.0;
  VARIANT twoTo64 = Of(VT_R8); twoTo64.dblVal = 18446744073709551616.0;
  Case cases[] = {
      {MakeBstrVariant(" 12 "), VT_I4, S_OK, 12},
      {MakeBstrVariant("1.5"), VT_I4, S_OK, 2},
      {MakeBstrVariant("abc"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {MakeBstrVariant(""), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {MakeBstrVariant("0x10"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {MakeBstrVariant("true"), VT_I4, S_OK, -1},
      {half, VT_I4, S_OK, 2},
      {big, VT_I4, DISP_E_OVERFLOW, 0},
      {yes, VT_I4, S_OK, -1},
      {negative, VT_UI4, DISP_E_OVERFLOW, 0},
      {twoTo63, VT_I8, DISP_E_OVERFLOW, 0},
      {twoTo64, VT_UI8, DISP_E_OVERFLOW, 0},
      {Of(VT_EMPTY), VT_I4, S_OK, 0},
      {Of(VT_NULL), VT_I4, DISP_E_TYPEMISMATCH, 0},
  };
  for (Case& c : cases) {
    UniqueVariant out;
    EXPECT_EQ(VariantChangeType(out.get(), &c.src, 0, c.vt), c.hr);
    if (c.hr == S_OK) {
      // Reading lVal fits because every succeeding row converts to VT_I4; a succeeding row of
      // another type would need its own member.
      EXPECT_EQ(out->lVal, c.want);
    }
    // The table owns its sources, so the strings from MakeBstrVariant are released here.
    VariantClear(&c.src);
  }
}

TEST(Variant, ChangeTypeInPlaceAndFailureLeavesDestination) {
  VARIANT v = MakeI4Variant(5);
  // Source and destination are one VARIANT, so the new value must be complete before the old one
  // is released. The value goes from 5 to "5" and back to a number, which leaves v holding nothing
  // to free.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Utf8FromBstr(v.bstrVal), "5");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I2), S_OK);
  EXPECT_EQ(v.vt, VT_I2);
  EXPECT_EQ(v.iVal, 5);

  UniqueVariant dst(MakeBstrVariant("kept"));
  // VT_NULL has no text form, so this conversion fails, and dst must still hold its old string
  // afterwards.
  VARIANT null = Of(VT_NULL);
  EXPECT_EQ(VariantChangeType(dst.get(), &null, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Utf8FromBstr(dst->bstrVal), "kept");
}

TEST(Variant, CopyIsDeepAndClearFrees) {
  UniqueVariant src(MakeBstrVariant("text"));
  UniqueVariant dst;
  ASSERT_EQ(VariantCopy(dst.get(), src.get()), S_OK);
  // Two addresses prove that the characters were copied; with a shared pointer both owners would
  // free the same string.
  EXPECT_NE(dst->bstrVal, src->bstrVal);
  EXPECT_EQ(Utf8FromBstr(dst->bstrVal), "text");

  BSTR target = BstrFromUtf8("ref");
  VARIANT ref = Of(VT_BSTR | VT_BYREF);
  ref.pbstrVal = &target;
  UniqueVariant ind;
  // Following the reference gives ind a plain VT_BSTR, while target remains the test's own string,
  // to be freed below.
  ASSERT_EQ(VariantCopyInd(ind.get(), &ref), S_OK);
  EXPECT_EQ(ind->vt, VT_BSTR);
  EXPECT_EQ(Utf8FromBstr(ind->bstrVal), "ref");
  VariantClear(&ref);  // by reference: frees nothing
  EXPECT_EQ(Utf8FromBstr(target), "ref");
  SysFreeString(target);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(Variant, DatesConvertBothWays) {
  // SYSTEMTIME lists the day of the week (0 is Sunday) before the day of the month. The fraction
  // counts forward even in a negative date: -1.25 is day -1, which is 1899-12-29, plus a quarter
  // of a day, so 06:00.
  struct Case {
    DATE date;
    SYSTEMTIME st;
  } cases[] = {
      {0.0, {1899, 12, 6, 30, 0, 0, 0, 0}},
      {2.0, {1900, 1, 1, 1, 0, 0, 0, 0}},
      {-1.25, {1899, 12, 5, 29, 6, 0, 0, 0}},
      {46013.5, {2025, 12, 1, 22, 12, 0, 0, 0}},
      {2958465.0, {9999, 12, 5, 31, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SYSTEMTIME st;
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &st)) << c.date;
    EXPECT_EQ(st.wYear, c.st.wYear);
    EXPECT_EQ(st.wMonth, c.st.wMonth);
    EXPECT_EQ(st.wDay, c.st.wDay);
    EXPECT_EQ(st.wDayOfWeek, c.st.wDayOfWeek) << c.date;
    EXPECT_EQ(st.wHour, c.st.wHour);
    DATE back;
    ASSERT_TRUE(SystemTimeToVariantTime(st, &back));
    EXPECT_DOUBLE_EQ(back, c.date);
  }
  // Within half a second of midnight, rounding moves to the next calendar
  // day, also before day 0, where the time still counts forward.
  struct Carry {
    // A gap of 0.0000001 day is under a hundredth of a second. -1.9999999 therefore lies just
    // before the end of day -1, 12-29, and rounds to 12-30 at 00:00.
    DATE date;
    std::uint16_t month, day;
  } carries[] = {{-1.9999999, 12, 30}, {-0.9999999, 12, 31}, {1.9999999, 1, 1}};
  for (const Carry& c : carries) {
    SYSTEMTIME st;
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &st));
    EXPECT_EQ(st.wMonth, c.month) << c.date;
    EXPECT_EQ(st.wDay, c.day) << c.date;
    EXPECT_EQ(st.wHour, 0) << c.date;
  }
  SYSTEMTIME st;
  // Day 2958465, the last row of the table above, is 9999-12-31; 3e6 lies beyond it.
  EXPECT_FALSE(VariantTimeToSystemTime(3e6, &st));
  EXPECT_FALSE(VariantTimeToSystemTime(std::nan(""), &st));
}

}  // namespace
}  // namespace dovetail
