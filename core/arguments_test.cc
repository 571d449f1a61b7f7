/*
 * Checks StringArgument with a string, a reference to one, and two variants without text.
 */
#include "core/arguments.h"

#include <gtest/gtest.h>

namespace dovetail {
namespace {

TEST(StringArgument, TakesOnlyStrings) {
  UniqueVariant text(MakeBstrVariant("x"));
  // Copies only the pointer; `text` still owns the string.
  BSTR referenced = text->bstrVal;
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_BSTR | VT_BYREF;
  byRef.pbstrVal = &referenced;
  EXPECT_EQ(StringArgument(*text), "x");
  EXPECT_EQ(StringArgument(byRef), "x");
  EXPECT_EQ(StringArgument(MakeI4Variant(7)), "");
  EXPECT_EQ(StringArgument(MissingArgument()), "");
}

}  // namespace
}  // namespace dovetail
