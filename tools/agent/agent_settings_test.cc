/*
 * Checks origin normalization against a table of spellings, then takes one settings file through
 * allowing, denying and a broken line. The second test works on the same path throughout, so its
 * steps depend on their order.
 */
#include "tools/agent/agent_settings.h"

#include <gmock/gmock.h>

#include "platform/files.h"
#include "testing/scratch.h"

namespace dovetail {
namespace {

TEST(AgentSettings, OriginsAreWrittenAsBrowsersSendThem) {
  // A null second member means the text must be refused. Port 80 is dropped for http but kept for
  // https, and 0 and 65536 lie just outside the valid range.
  const std::pair<const char*, const char*> kCases[] = {
      {"https://Vault.Example", "https://vault.example"},
      {"HTTP://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://vault:80", "http://vault"},
      {"https://vault:443", "https://vault"},
      {"https://vault:80", "https://vault:80"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"*", nullptr},
      {"null", nullptr},
      {"http://vault/path", nullptr},
      {"http://user@vault", nullptr},
      {"ftp://vault", nullptr},
      {"http://vault:0", nullptr},
      {"http://vault:65536", nullptr},
      {"http://", nullptr},
  };
  for (const auto& [text, origin] : kCases) {
    std::optional<std::string> normal = NormalizeOrigin(text);
    if (origin == nullptr) {
      EXPECT_FALSE(normal) << text;
    } else {
      EXPECT_EQ(normal.value_or("(none)"), origin) << text;
    }
  }
}

TEST(AgentSettings, AllowAndDenyChangeTheFileWhole) {
  ScratchFolder scratch;
  std::string path = scratch.path() + "/dovetail/agent.conf";
  bool changed = false;
  std::string error;
  ASSERT_TRUE(ChangeAllowedOrigin(path, "https://A.example", true, &changed, &error)) << error;
  EXPECT_TRUE(changed);
  ASSERT_TRUE(ChangeAllowedOrigin(path, "http://b.example:81", true, &changed, &error));
  // Differs from the first entry only in the default port, so it normalizes to the same text and
  // must leave the list alone.
  ASSERT_TRUE(ChangeAllowedOrigin(path, "https://a.example:443", true, &changed, &error));
  EXPECT_FALSE(changed);
  EXPECT_FALSE(ChangeAllowedOrigin(path, "https://a.example/x", true, &changed, &error));
  AgentSettings settings;
  ASSERT_TRUE(LoadAgentSettings(path, &settings, &error));
  EXPECT_EQ(settings.allowedOrigins,
            (std::vector<std::string>{"https://a.example", "http://b.example:81"}));
  ASSERT_TRUE(ChangeAllowedOrigin(path, "https://a.example", false, &changed, &error));
  ASSERT_TRUE(LoadAgentSettings(path, &settings, &error));
  EXPECT_EQ(settings.allowedOrigins, (std::vector<std::string>{"http://b.example:81"}));
  EXPECT_EQ(settings.idleSeconds, 1800);

  ASSERT_TRUE(WriteFileAtomically(path, "allow = http://ok\nallow = not an origin\n"));
  EXPECT_FALSE(LoadAgentSettings(path, &settings, &error));
  EXPECT_THAT(error, ::testing::HasSubstr(":2:"));
}

}  // namespace
}  // namespace dovetail
