#include "platform/hex.h"

#include <gtest/gtest.h>

namespace dovetail {
namespace {

TEST(HexTest, ValueOfEveryDigitAndOfItsNeighbours) {
  const struct {
    char c;
    int value;
  } kCases[] = {{'0', 0}, {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                {'/', -1}, {':', -1}, {'`', -1}, {'g', -1}, {'@', -1}, {'G', -1},
                {'\0', -1}, {'\xff', -1}};
  for (const auto& test : kCases) {
    EXPECT_EQ(HexValue(test.c), test.value) << static_cast<int>(test.c);
  }
  for (unsigned nibble = 0; nibble < 16; ++nibble) {
    EXPECT_EQ(HexValue(HexDigit(nibble, HexCase::kLower)), static_cast<int>(nibble));
    EXPECT_EQ(HexValue(HexDigit(nibble, HexCase::kUpper)), static_cast<int>(nibble));
  }
}

}  // namespace
}  // namespace dovetail
