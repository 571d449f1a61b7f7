#include "platform/http/http_settings.h"

#include <charconv>

#include "platform/files.h"

namespace dovetail {

namespace {

long SecondsFromEnvironment(const char* name, long fallback) {
  std::string text = EnvironmentValue(name);
  long seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  bool whole = error == std::errc() && end == text.data() + text.size();
  return whole && seconds > 0 ? seconds : fallback;
}

}  // namespace

HttpSettings HttpSettings::FromEnvironment() {
  HttpSettings settings;
  settings.caFile = EnvironmentValue("DOVETAIL_CA_FILE");
  settings.connectTimeoutSeconds =
      SecondsFromEnvironment("DOVETAIL_CONNECT_TIMEOUT", settings.connectTimeoutSeconds);
  settings.requestTimeoutSeconds =
      SecondsFromEnvironment("DOVETAIL_REQUEST_TIMEOUT", settings.requestTimeoutSeconds);
  return settings;
}

}  // namespace dovetail
