/*
 * Checks the conversion between UTF-8 and BSTR text in both directions, from fixed examples up to
 * random ones. The fixed tests cover the length prefix, embedded zeros and bytes that are not
 * UTF-8. The last test compares the block-wise conversion and BstrBuilder with ReferenceUtf16, a
 * plain loop that must keep the same rules for invalid input as the code under test.
 */
#include "platform/automation/bstr.h"

#include <gtest/gtest.h>

#include <random>

namespace dovetail {
namespace {

// The é takes two bytes but one code unit, so six bytes give length 5, and the terminator at index
// 5 is not counted.
TEST(Bstr, LengthPrefixAndTerminator) {
  UniqueBstr s(BstrFromUtf8("héllo"));
  ASSERT_FALSE(s.IsNull());
  EXPECT_EQ(SysStringLen(s.get()), 5u);
  EXPECT_EQ(s.get()[5], 0);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  // Empty text gives an allocated string of length 0, as null is kept for running out of memory.
  UniqueBstr empty(BstrFromUtf8(""));
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ(SysStringLen(empty.get()), 0u);
}

TEST(Bstr, EmbeddedZeroKeepsLength) {
  const OLECHAR text[] = {u'a', 0, u'b'};
  UniqueBstr s(SysAllocStringLen(text, 3));
  EXPECT_EQ(SysStringLen(s.get()), 3u);
  // The explicit 3 is needed: built from the bare literal, the expected string would stop at the
  // zero.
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
  // Covers a byte that starts nothing, a stray continuation byte, cut sequences, an overlong form
  // and an encoded surrogate. FF, for instance, travels as the unit DCFF.
  const std::string cases[] = {"\xFF", "a\x80z", "\xC3", "ab\xE6\x97", "\xC0\xAF",
                               "\xED\xA0\x80", std::string("x\0\xFEy", 4)};
  for (const std::string& text : cases) {
    UniqueBstr s(text);
    EXPECT_EQ(s.Utf8(), text);
  }
}

// The conversions work on runs of ASCII in blocks; they must give what a
// plain loop over code points gives, at every alignment and around every
// kind of sequence.
std::u16string ReferenceUtf16(const std::string& in) {
  std::u16string out;
  for (std::size_t i = 0; i < in.size();) {
    auto b0 = static_cast<unsigned char>(in[i]);
    std::size_t n = b0 < 0x80 ? 1 : b0 >= 0xC2 && b0 <= 0xDF ? 2 : b0 >= 0xE0 && b0 <= 0xEF ? 3
                              : b0 >= 0xF0 && b0 <= 0xF4 ? 4 : 0;
    std::uint32_t cp = n == 1 ? b0 : n == 2 ? b0 & 0x1F : n == 3 ? b0 & 0x0F : b0 & 0x07;
    bool valid = n > 0 && i + n <= in.size();
    for (std::size_t k = 1; valid && k < n; ++k) {
      auto b = static_cast<unsigned char>(in[i + k]);
      valid = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (valid && ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                  (cp >= 0xD800 && cp <= 0xDFFF))) {
      valid = false;
    }
    if (!valid) {
      out.push_back(static_cast<char16_t>(0xDC00 + b0));
      // Steps over one byte only, so the rest is judged afresh: a cut E6 97 gives DCE6 and then
      // DC97.
      ++i;
    } else if (cp >= 0x10000) {
      // For U+1F600 the remainder is F600, which splits into D83D and DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      i += n;
    } else {
      out.push_back(static_cast<char16_t>(cp));
      i += n;
    }
  }
  return out;
}

TEST(Bstr, BlockConversionMatchesPlainLoop) {
  const std::string pieces[] = {"a", "abcdefgh", "ü", "日", "\xF0\x9F\x98\x80", "\xFF", "\xC3",
                                "\xED\xA0\x80", std::string(1, '\0'), "0123456789abcdef"};
  // The fixed seed makes every run draw the same texts, so a printed round number can be
  // reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    int count = static_cast<int>(random() % 24);
    for (int k = 0; k < count; ++k) text += pieces[random() % std::size(pieces)];
    std::u16string wide = ReferenceUtf16(text);
    ASSERT_EQ(Utf16FromUtf8(text), wide) << round;
    UniqueBstr bstr(BstrFromUtf8(text));
    ASSERT_EQ(std::u16string(BstrUnits(bstr.get())), wide) << round;
    ASSERT_EQ(bstr.get()[wide.size()], 0);
    ASSERT_EQ(Utf8FromUtf16(wide), text) << round;

    // The same text in pieces cut anywhere, sequences included.
    BstrBuilder builder;
    for (std::size_t at = 0; at < text.size();) {
      // Pieces are 0 to 4 bytes long; an empty one must leave a waiting cut sequence untouched.
      std::size_t piece = std::min<std::size_t>(text.size() - at, random() % 5);
      ASSERT_TRUE(builder.Append(std::string_view(text).substr(at, piece)));
      at += piece;
    }
    // When count was 0 nothing has been appended, and Finish must still return an empty string.
    UniqueBstr built(builder.Finish());
    ASSERT_EQ(std::u16string(BstrUnits(built.get())), wide) << round;
  }
}

}  // namespace
}  // namespace dovetail
