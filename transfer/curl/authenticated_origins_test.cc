// Which URLs share an origin with one the client authenticated with.
#include "transfer/curl/authenticated_origins.h"

#include <gtest/gtest.h>

namespace dovetail {
namespace {

TEST(AuthenticatedOrigins, OriginIsSchemeHostAndPortInOneSpelling) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  };
  // A missing port becomes 80 for http and 443 for https, path and query are cut even with a space
  // or raw UTF-8 bytes in them, and an IPv6 host keeps its brackets.
  const Case cases[] = {
      {"http://Vault.Example/x/ui/addlinks.asp?a=1", "http://vault.example:80"},
      {"HTTPS://vault.example/", "https://vault.example:443"},
      {"https://vault.example:8443/a b/\xC3\xA9", "https://vault.example:8443"},
      {"http://[::1]:5000/", "http://[::1]:5000"},
      {"http://anna:pw@vault.example/", std::nullopt},
      {"http://anna@vault.example/", std::nullopt},
      {"ftp://vault.example/", std::nullopt},
      {"vault.example/x", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(OriginOf(c.url), c.origin) << c.url;
}

TEST(AuthenticatedOrigins, KeepsTheOriginsThatTookTheCredentialsUntilRefusedOrCleared) {
  using Scheme = AuthenticationOutcome::Scheme;
  AuthenticatedOrigins origins;
  origins.Note("http://vault.example:8080/x/RorUvaradud/GetConfig.asp", {Scheme::kBasic, false});
  origins.Note("http://anna:pw@other.example/", {Scheme::kBasic, false});  // its own credentials
  origins.Note("https://digest.example/", {Scheme::kDigest, false});
  origins.Note("https://open.example/", {Scheme::kNone, false});  // never asked
  EXPECT_TRUE(origins.Contains("http://VAULT.example:8080/y/custom/posthook.asp"));
  EXPECT_TRUE(origins.TakesBasic("http://vault.example:8080/y/ui/checkin.asp"));
  EXPECT_FALSE(origins.Contains("https://vault.example:8080/x/"));
  EXPECT_FALSE(origins.Contains("http://vault.example/x/"));
  EXPECT_FALSE(origins.Contains("http://vault.example.evil:8080/x/"));
  EXPECT_FALSE(origins.Contains("http://other.example/"));
  EXPECT_FALSE(origins.Contains("https://open.example/"));
  EXPECT_TRUE(origins.Contains("https://digest.example/"));
  EXPECT_FALSE(origins.TakesBasic("https://digest.example/")) << "Digest needs a fresh challenge";

  origins.Note("http://vault.example:8080/other/page.asp", {Scheme::kNone, true});
  EXPECT_FALSE(origins.Contains("http://vault.example:8080/x/")) << "refused: forgotten";
  EXPECT_TRUE(origins.Contains("https://digest.example/"));
  origins.Clear();
  EXPECT_FALSE(origins.Contains("https://digest.example/"));
}

}  // namespace
}  // namespace dovetail
