#include "platform/url.h"

#include <gtest/gtest.h>

namespace dovetail {
namespace {

struct UrlCase {
  const char* in;
  const char* out;
};

TEST(WireUrlTest, EscapesSpacesAndHighBytesOnly) {
  const UrlCase cases[] = {
      {"http://h/a b.asp?path=/x y", "http://h/a%20b.asp?path=/x%20y"},
      {"http://h/caf\xC3\xA9?n=\xE9", "http://h/caf%C3%A9?n=%E9"},
      {"http://h/50%25%23?q=%41+b&c=\"d'", "http://h/50%25%23?q=%41+b&c=\"d'"},
      {"http://h/ %", "http://h/%20%"},
      {"", ""},
  };
  for (const UrlCase& c : cases) EXPECT_EQ(EscapeUrlForWire(c.in), c.out) << c.in;
  // A NUL in a name travels as itself instead of cutting the URL short.
  EXPECT_EQ(EscapeUrlForWire(std::string("http://h/x?n=a\0b", 16)), "http://h/x?n=a%00b");
  EXPECT_EQ(EscapeUrlForWire("http://h/x?n=a\r\nb\x7F"), "http://h/x?n=a%0D%0Ab%7F");
}

TEST(WireUrlTest, RemovesCredentialsFromTheAuthorityOnly) {
  const UrlCase cases[] = {
      {"http://user:secret@host:8080/ui/x.asp", "http://host:8080/ui/x.asp"},
      {"https://user@host/x", "https://host/x"},
      {"http://us@r:p@ss@host/x", "http://host/x"},
      {"http://host/files/a@b.txt?x=@", "http://host/files/a@b.txt?x=@"},
      {"user:secret@host/x", "host/x"},
      {"http://host", "http://host"},
  };
  for (const UrlCase& c : cases) EXPECT_EQ(UrlWithoutCredentials(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace dovetail
