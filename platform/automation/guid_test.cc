/*
 * Checks that GUID text survives parsing and formatting, that malformed text is refused, and that
 * created GUIDs carry the version and variant bits.
 */
#include "platform/automation/guid.h"

#include <gtest/gtest.h>

namespace dovetail {
namespace {

TEST(Guid, ParseAndFormat) {
  std::optional<GUID> g = ParseGuid("{32960dc9-392d-11d2-92be-00a024767217}");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Data1, 0x32960DC9u);
  EXPECT_EQ(g->Data4[7], 0x17);
  EXPECT_EQ(FormatGuid(*g), "{32960DC9-392D-11D2-92BE-00A024767217}");
  EXPECT_EQ(ParseGuid("32960DC9-392D-11D2-92BE-00A024767217"), g);
}

TEST(Guid, RejectsMalformed) {
  // Besides the empty ones, these are one digit short, have a plus where a hyphen belongs, and end
  // in a non-hex letter.
  for (const char* text : {"", "{}", "{32960DC9-392D-11D2-92BE-00A02476721}",
                           "{32960DC9+392D-11D2-92BE-00A024767217}",
                           "{32960DC9-392D-11D2-92BE-00A02476721G}"}) {
    EXPECT_FALSE(ParseGuid(text)) << text;
  }
}

TEST(Guid, CreatedGuidsAreVersion4AndDistinct) {
  GUID a, b;
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.Data3 >> 12, 4);
  EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace dovetail
