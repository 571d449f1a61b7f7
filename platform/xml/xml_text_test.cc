#include "platform/xml/xml_text.h"

#include <gtest/gtest.h>

#include <string>

namespace dovetail {
namespace {

TEST(XmlTextTest, IsXmlText) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"", true},
      {"plain \t\r\n", true},
      {"\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", true},  // two-, three- and four-byte forms
      {"\xef\xbf\xbd", true},                          // U+FFFD
      {std::string("\0", 1), false},
      {"\x01", false},
      {"\x7f", true},
      {"\x80", false},                   // lone continuation byte
      {"\xc3", false},                   // truncated sequence
      {"\xc0\x80", false},               // overlong NUL
      {"\xed\xa0\x80", false},           // surrogate
      {"\xef\xbf\xbf", false},           // U+FFFF
      {"\xf4\x90\x80\x80", false},       // above U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(IsXmlText(c.text), c.ok) << c.text;
}

TEST(XmlTextTest, EqualsIgnoringCaseAndItsKeyAgree) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"C:\\Dir\\File.TXT", "c:\\dir\\file.txt", true},
      {"abc", "abcd", false},
      {"a[", "A{", false},
      {"\xc3\x84rger", "\xc3\xa4RGER", true},  // Ärger / äRGER
      {"\xc3\x84", "a", false},
      {"x\xff", "X\xff", true},  // invalid bytes compare as themselves
      {"x\xff", "x\xfe", false},
      {"\xff", "\xc3\xbf", false},
      {"\xc3", "\xc3\x84", false},         // a cut sequence is no letter
      {"\xe2\x84\xaa", "k", true},          // KELVIN SIGN folds to k: lengths differ
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(CaseBlindKey(c.a) == CaseBlindKey(c.b), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace dovetail
