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

  EXPECT_EQ(HttpSettings::FromEnvironment().maxAnswerBytes, std::int64_t{64} << 20);
  setenv("DOVETAIL_REQUEST_TIMEOUT", "7", 1);
  setenv("DOVETAIL_CA_FILE", "/etc/extra-ca.pem", 1);
  setenv("DOVETAIL_MAX_ANSWER_BYTES", "5000000000", 1);
  HttpSettings settings = HttpSettings::FromEnvironment();
  EXPECT_EQ(settings.requestTimeoutSeconds, 7);
  EXPECT_EQ(settings.caFile, "/etc/extra-ca.pem");
  EXPECT_EQ(settings.maxAnswerBytes, 5000000000);
  unsetenv("DOVETAIL_REQUEST_TIMEOUT");
  unsetenv("DOVETAIL_CA_FILE");
  unsetenv("DOVETAIL_MAX_ANSWER_BYTES");
}

}  // namespace
}  // namespace dovetail
