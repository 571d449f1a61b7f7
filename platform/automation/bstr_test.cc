#include "platform/automation/bstr.h"

#include <gtest/gtest.h>

namespace dovetail {
namespace {

TEST(Bstr, LengthPrefixAndTerminator) {
  UniqueBstr s(BstrFromUtf8("héllo"));
  ASSERT_FALSE(s.IsNull());
  EXPECT_EQ(SysStringLen(s.get()), 5u);
  EXPECT_EQ(s.get()[5], 0);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  UniqueBstr empty(BstrFromUtf8(""));
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ(SysStringLen(empty.get()), 0u);
}

TEST(Bstr, EmbeddedZeroKeepsLength) {
  const OLECHAR text[] = {u'a', 0, u'b'};
  UniqueBstr s(SysAllocStringLen(text, 3));
  EXPECT_EQ(SysStringLen(s.get()), 3u);
  EXPECT_EQ(Utf8FromBstr(s.get()), std::string("a\0b", 3));
}

TEST(Bstr, Utf8RoundTrips) {
  const std::string cases[] = {"", "plain", "Grüße", "日本語", "emoji \xF0\x9F\x98\x80 end"};
  for (const std::string& text : cases) {
    UniqueBstr s(text);
    EXPECT_EQ(s.Utf8(), text);
  }
  EXPECT_EQ(Utf16FromUtf8("\xF0\x9F\x98\x80").size(), 2u);  // a surrogate pair
}

// Bytes that are not UTF-8 pass through unchanged, and so does the rest.
TEST(Bstr, InvalidUtf8SurvivesRoundTrip) {
  const std::string cases[] = {"\xFF", "a\x80z", "\xC3", "ab\xE6\x97", "\xC0\xAF",
                               "\xED\xA0\x80", std::string("x\0\xFEy", 4)};
  for (const std::string& text : cases) {
    UniqueBstr s(text);
    EXPECT_EQ(s.Utf8(), text);
  }
}

}  // namespace
}  // namespace dovetail
