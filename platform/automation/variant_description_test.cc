#include "platform/automation/variant_description.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace dovetail {
namespace {

// The escaping as it reads: one character at a time.
std::string QuotedOneByOne(const std::string& text) {
  std::string out = "VT_BSTR \"";
  for (char c : text) {
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out + "\"";
}

// Long texts are written in pieces found with memchr; the result is the same
// as escaping character by character, also where escapes and multi-byte
// characters meet the pieces' edges.
TEST(VariantDescription, LongTextsAreWrittenAsEscapedOneByOne) {
  std::mt19937 random(7);
  const std::string parts[] = {"a", "plain text ", "\"", "\\", "\n", "\xC3\xBC", "\xE6\x97\xA5",
                               "\xF0\x9F\x98\x80", "\t"};
  for (std::size_t length : {0u, 1u, 3u, 65535u, 65536u, 65537u, 300000u}) {
    std::string text;
    while (text.size() < length) text += parts[random() % std::size(parts)];
    UniqueVariant v;
    *v.get() = MakeBstrVariant(text);
    std::ostringstream out;
    WriteVariantDescription(out, *v);
    EXPECT_EQ(out.str(), QuotedOneByOne(text)) << "length " << length;
  }
}

}  // namespace
}  // namespace dovetail
