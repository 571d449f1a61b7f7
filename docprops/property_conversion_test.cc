/*
 * Checks both conversions against fixed values, with the zone and locale pinned through the
 * environment. The date cases share one instant, 1614868936 seconds after 1970, which is 14:42:16
 * UTC and 15:42:16 in the test zone. It serves as the expected result of a conversion and as the
 * input for formatting.
 */
#include "docprops/property_conversion.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

namespace dovetail {
namespace {

// Runs the test in a fixed zone one hour east of UTC, without daylight
// saving, and with the C locale for dates.
class PropertyConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // POSIX zone offsets are what is added to local time to reach UTC, so -1 means one hour ahead
    // of it.
    setenv("TZ", "CET-1", 1);
    setenv("LC_ALL", "C", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    unsetenv("LC_ALL");
    tzset();
  }
};

// Moves the count to the 1601 epoch, scales it to 100 ns ticks and splits it; the first cast keeps
// just the low 32 bits. 1614868936 gives 132593425360000000 ticks.
FILETIME FileTimeOfUnix(std::int64_t seconds) {
  std::uint64_t ticks = static_cast<std::uint64_t>(seconds + 11644473600) * 10000000;
  return {static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
}

TEST_F(PropertyConversionTest, ToPropVariant) {
  UniqueVariant text(MakeBstrVariant("Rev C ü"));
  // One result object is reused throughout, which also exercises the clearing of the previous
  // value on entry.
  UniquePropVariant out;
  EXPECT_EQ(ToPropVariant(out.get(), text.operator->()), S_OK);
  ASSERT_EQ(out->vt, VT_LPWSTR);
  EXPECT_EQ(std::u16string(out->pwszVal), u"Rev C ü");

  // 2021-03-04 15:42:16 local is 14:42:16 UTC.
  VARIANT date;
  VariantInit(&date);
  date.vt = VT_DATE;
  SYSTEMTIME st = {2021, 3, 4, 4, 15, 42, 16, 0};
  ASSERT_TRUE(SystemTimeToVariantTime(st, &date.date));
  EXPECT_EQ(ToPropVariant(out.get(), &date), S_OK);
  ASSERT_EQ(out->vt, VT_FILETIME);
  FILETIME expected = FileTimeOfUnix(1614868936);
  EXPECT_EQ(out->filetime.dwHighDateTime, expected.dwHighDateTime);
  EXPECT_EQ(out->filetime.dwLowDateTime, expected.dwLowDateTime);

  std::int32_t number = 42;
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_I4 | VT_BYREF;
  byRef.plVal = &number;
  // The result must hold the number itself under plain VT_I4, with no trace of the reference.
  EXPECT_EQ(ToPropVariant(out.get(), &byRef), S_OK);
  EXPECT_EQ(out->vt, VT_I4);
  EXPECT_EQ(out->lVal, 42);

  VARIANT empty;
  VariantInit(&empty);
  EXPECT_EQ(ToPropVariant(out.get(), &empty), S_OK);
  EXPECT_EQ(out->vt, VT_EMPTY);

  VARIANT object;
  VariantInit(&object);
  object.vt = VT_DISPATCH;
  object.pdispVal = nullptr;
  // The type alone causes the failure; the null pointer just means there is no object to release.
  EXPECT_EQ(ToPropVariant(out.get(), &object), E_FAIL);
  ASSERT_EQ(out->vt, VT_BSTR);
  EXPECT_EQ(Utf8FromBstr(out->bstrVal), "!!!Variant coersion failed!!!!");
}

TEST_F(PropertyConversionTest, PropertyToText) {
  // The value is never cleared, so the setters may point it at local arrays that were not
  // allocated for it.
  auto of = [](VARTYPE vt, auto set) {
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = vt;
    set(v);
    return PropertyToText(v);
  };
  EXPECT_EQ(of(VT_EMPTY, [](PROPVARIANT&) {}), "");
  EXPECT_EQ(of(VT_I4, [](PROPVARIANT& v) { v.lVal = -17; }), "-17");
  EXPECT_EQ(of(VT_R8, [](PROPVARIANT& v) { v.dblVal = 12.75; }), "12.75");
  EXPECT_EQ(of(VT_R8, [](PROPVARIANT& v) { v.dblVal = 0.1; }), "0.1");
  EXPECT_EQ(of(VT_R8, [](PROPVARIANT& v) { v.dblVal = 1.0 / 3; }), "0.3333333333333333");
  EXPECT_EQ(of(VT_R8, [](PROPVARIANT& v) { v.dblVal = 1e20; }), "1e+20");
  EXPECT_EQ(of(VT_BOOL, [](PROPVARIANT& v) { v.boolVal = -1; }), "Yes");
  EXPECT_EQ(of(VT_BOOL, [](PROPVARIANT& v) { v.boolVal = 0; }), "No");
  char text[] = "B.2";
  EXPECT_EQ(of(VT_LPSTR, [&](PROPVARIANT& v) { v.pszVal = text; }), "B.2");
  char16_t wide[] = u"Größe";
  EXPECT_EQ(of(VT_LPWSTR, [&](PROPVARIANT& v) { v.pwszVal = wide; }), "Größe");
  EXPECT_EQ(of(VT_FILETIME, [](PROPVARIANT& v) { v.filetime = FileTimeOfUnix(1614868936); }),
            "2021-03-04 15:42");
  // A high word of 0x80000000 sets the top bit of the tick count, the first value that is refused.
  EXPECT_EQ(of(VT_FILETIME, [](PROPVARIANT& v) { v.filetime = {0, 0x80000000}; }), "");
  EXPECT_EQ(of(VT_I2, [](PROPVARIANT& v) { v.iVal = 5; }), "vt: 2");
  // The setter leaves the string unset, as for this type just the type number is used.
  EXPECT_EQ(of(VT_BSTR, [](PROPVARIANT&) {}), "vt: 8");
}

TEST_F(PropertyConversionTest, FileTimeFollowsTheUserLocale) {
  locale_t probe = newlocale(LC_TIME_MASK, "en_US.UTF-8", nullptr);
  if (probe == nullptr) GTEST_SKIP() << "en_US.UTF-8 locale not installed";
  freelocale(probe);
  // Replaces the "C" from SetUp. The variables are read on each call, so no setlocale is needed.
  setenv("LC_ALL", "en_US.UTF-8", 1);
  PROPVARIANT v;
  PropVariantInit(&v);
  v.vt = VT_FILETIME;
  v.filetime = FileTimeOfUnix(1614868936);
  EXPECT_EQ(PropertyToText(v), "03/04/2021 03:42 PM");
}

}  // namespace
}  // namespace dovetail
