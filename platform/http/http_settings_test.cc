#include "platform/http/http_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace dovetail {
namespace {

TEST(HttpSettingsTest, ReadsWholePositiveSecondsAndKeepsDefaultsOtherwise) {
  struct Case {
    const char* value;  // nullptr: unset
    long seconds;
  };
  const long fallback = HttpSettings().connectTimeoutSeconds;
  const Case cases[] = {{"45", 45},       {nullptr, fallback}, {"0", fallback},
                        {"-3", fallback}, {"12s", fallback},   {"", fallback}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    if (c.value == nullptr) {
      unsetenv("DOVETAIL_CONNECT_TIMEOUT");
    } else {
      setenv("DOVETAIL_CONNECT_TIMEOUT", c.value, 1);
    }
    EXPECT_EQ(HttpSettings::FromEnvironment().connectTimeoutSeconds, c.seconds);
  }
  unsetenv("DOVETAIL_CONNECT_TIMEOUT");

  setenv("DOVETAIL_REQUEST_TIMEOUT", "7", 1);
  setenv("DOVETAIL_CA_FILE", "/etc/extra-ca.pem", 1);
  HttpSettings settings = HttpSettings::FromEnvironment();
  EXPECT_EQ(settings.requestTimeoutSeconds, 7);
  EXPECT_EQ(settings.caFile, "/etc/extra-ca.pem");
  unsetenv("DOVETAIL_REQUEST_TIMEOUT");
  unsetenv("DOVETAIL_CA_FILE");
}

}  // namespace
}  // namespace dovetail
