#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace dovetail {
namespace {

// The same table holds on both systems: iconv and the system's code pages
// must agree on what the property sets carry.
TEST(CodePage, ConvertsBothWaysAndRefusesWhatHasNoForm) {
  struct Case {
    std::uint16_t codePage;
    std::string bytes;
    std::string utf8;
  };
  for (const Case& c : {Case{1252, "Gr\xF6\xDF" "e \x80", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC"},
                        Case{1251, "\xC4\xE0", "\xD0\x94\xD0\xB0"},
                        Case{932, "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
                        Case{kCodePageUtf8, "\xC3\xBC", "\xC3\xBC"},
                        Case{kCodePageUnicode, std::string("\xFC\0", 2), "\xC3\xBC"},
                        Case{1252, "", ""}}) {
    std::string utf8, bytes;
    ASSERT_TRUE(CodePageToUtf8(c.codePage, c.bytes, &utf8)) << c.codePage;
    EXPECT_EQ(utf8, c.utf8) << c.codePage;
    ASSERT_TRUE(Utf8ToCodePage(c.codePage, c.utf8, &bytes)) << c.codePage;
    EXPECT_EQ(bytes, c.bytes) << c.codePage;
  }
  std::string out;
  // A character outside the code page fails, never a stand-in.
  EXPECT_FALSE(Utf8ToCodePage(1252, "\xE6\x97\xA5", &out));
  EXPECT_FALSE(Utf8ToCodePage(1252, "\xC4\x81", &out));  // a with macron: no best fit
  // Bytes that are no character there.
  EXPECT_FALSE(CodePageToUtf8(932, "\x81", &out));
  EXPECT_FALSE(CodePageToUtf8(kCodePageUnicode, "abc", &out));
  EXPECT_FALSE(CodePageToUtf8(1, "abc", &out));
}

}  // namespace
}  // namespace dovetail
