/*
 * Checks the encoder against a table of known results.
 */
#include "testing/base64.h"

#include <gtest/gtest.h>

namespace dovetail {
namespace {

TEST(Base64Test, EveryPaddingAndHighBytes) {
  // The last case passes its length, 2, because a view built from the literal alone would end at
  // its leading NUL.
  const struct {
    std::string_view data;
    const char* encoded;
  } kCases[] = {{"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},
                {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
                {std::string_view("\0a", 2), "AGE="}};
  for (const auto& test : kCases) EXPECT_EQ(EncodeBase64(test.data), test.encoded);
}

}  // namespace
}  // namespace dovetail
