/*
 * Checks ToText in three ways: a table of values with their exact text, conversions that must
 * fail, and a sweep over type tags with zeroed data. The output string is set to "stale" before
 * each call, so a check for empty text also proves that ToText cleared it. The by-reference values
 * in the table point at locals of the test, which keep ownership and outlive the calls.
 */
#include "queries/value_converter.h"

#include <gtest/gtest.h>

namespace dovetail {
namespace {

DATE MakeDate(int year, int month, int day, int hour, int minute, int second) {
  // The braces leave the milliseconds at zero, so the DATE stands for a whole second and formats
  // back to the same fields.
  SYSTEMTIME st{};
  st.wYear = static_cast<std::uint16_t>(year);
  st.wMonth = static_cast<std::uint16_t>(month);
  st.wDay = static_cast<std::uint16_t>(day);
  st.wHour = static_cast<std::uint16_t>(hour);
  st.wMinute = static_cast<std::uint16_t>(minute);
  st.wSecond = static_cast<std::uint16_t>(second);
  DATE date = 0;
  EXPECT_TRUE(SystemTimeToVariantTime(st, &date));
  return date;
}

VARIANT DateVariant(DATE date) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DATE;
  v.date = date;
  return v;
}

TEST(ToText, EveryTypeAndReferenceAsText) {
  UniqueVariant text(MakeBstrVariant("a b\xC3\xA9"));
  // Only the pointer is copied; text still owns the string.
  BSTR referenced = text->bstrVal;
  VARIANT byRefText;
  VariantInit(&byRefText);
  byRefText.vt = VT_BSTR | VT_BYREF;
  byRefText.pbstrVal = &referenced;
  VARIANT insideVariant;
  VariantInit(&insideVariant);
  insideVariant.vt = VT_VARIANT | VT_BYREF;
  insideVariant.pvarVal = const_cast<VARIANT*>(&*text);
  UniqueVariant number(MakeI4Variant(42));
  // Keeps the VT_VARIANT | VT_BYREF tag and changes just the target. ToText reads a string behind
  // such a reference directly, but a number goes through VariantChangeType, which gives 42.
  VARIANT numberInsideVariant = insideVariant;
  numberInsideVariant.pvarVal = const_cast<VARIANT*>(&*number);
  DATE may17 = MakeDate(2002, 5, 17, 13, 45, 0);
  VARIANT byRefDate;
  VariantInit(&byRefDate);
  byRefDate.vt = VT_DATE | VT_BYREF;
  byRefDate.pdate = &may17;
  VARIANT empty;
  VariantInit(&empty);

  struct Case {
    const char* what;
    VARIANT value;
    const char* text;
  } cases[] = {
      {"string", *text, "a b\xC3\xA9"},
      {"string by reference", byRefText, "a b\xC3\xA9"},
      {"variant by reference holding a string", insideVariant, "a b\xC3\xA9"},
      {"variant by reference holding a number", numberInsideVariant, "42"},
      {"empty", empty, ""},
      {"date", DateVariant(may17), "2002-05-17T13:45:00"},
      {"date at midnight", DateVariant(MakeDate(2002, 5, 17, 0, 0, 0)), "2002-05-17T00:00:00"},
      {"date before 1900", DateVariant(MakeDate(1850, 1, 2, 3, 4, 5)), "1850-01-02T03:04:05"},
      // Only a plain VT_DATE has the pattern; a date by reference is converted
      // as any other type.
      {"date by reference", byRefDate, "5/17/2002 1:45:00 PM"},
      {"number", *number, "42"},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(ToText(c.value, &out), S_OK) << c.what;
    EXPECT_EQ(out, c.text) << c.what;
  }
}

TEST(ToText, FailedConversionsGiveEmptyTextAndTheirCode) {
  // VT_NULL is not VT_EMPTY: it has no text form, so the conversion's own code must come through.
  VARIANT null;
  VariantInit(&null);
  null.vt = VT_NULL;
  std::string out = "stale";
  EXPECT_EQ(ToText(null, &out), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(out, "");
  out = "stale";
  EXPECT_TRUE(FAILED(ToText(MissingArgument(), &out)));
  EXPECT_EQ(out, "");
  out = "stale";
  EXPECT_TRUE(FAILED(ToText(DateVariant(1e9), &out)));  // far beyond the year 9999
  EXPECT_EQ(out, "");
}

// Every type tag, plain, by reference to nothing and as an array of nothing:
// never a crash, and a failure always leaves empty text.
TEST(ToText, SurvivesEveryTypeTag) {
  for (VARTYPE base = 0; base <= 0x48; ++base) {
    for (VARTYPE flags : {VARTYPE{0}, VARTYPE{VT_BYREF}, VARTYPE{VT_ARRAY}, VARTYPE{VT_VECTOR}}) {
      VARIANT v;
      VariantInit(&v);
      v.vt = static_cast<VARTYPE>(base | flags);
      v.llVal = 0;  // null pointers for the pointer types
      std::string out = "stale";
      // Success is allowed too: the test does not fix which of the 292 combinations convert (73
      // base tags with 4 flag values each).
      if (FAILED(ToText(v, &out))) {
        EXPECT_EQ(out, "") << "vt " << v.vt;
      }
    }
  }
}

}  // namespace
}  // namespace dovetail
