#include "platform/http/http_settings.h"

#include <charconv>

#include "platform/files.h"

namespace dovetail {

namespace {

template <typename Number>
Number PositiveFromEnvironment(const char* name, Number fallback) {
  std::string text = EnvironmentValue(name);
  Number value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  bool whole = error == std::errc() && end == text.data() + text.size();
  return whole && value > 0 ? value : fallback;
}

}  // namespace

HttpSettings HttpSettings::FromEnvironment() {
  HttpSettings settings;
  settings.caFile = EnvironmentValue("DOVETAIL_CA_FILE");
  settings.connectTimeoutSeconds =
      PositiveFromEnvironment("DOVETAIL_CONNECT_TIMEOUT", settings.connectTimeoutSeconds);
  settings.requestTimeoutSeconds =
      PositiveFromEnvironment("DOVETAIL_REQUEST_TIMEOUT", settings.requestTimeoutSeconds);
  settings.maxAnswerBytes =
      PositiveFromEnvironment("DOVETAIL_MAX_ANSWER_BYTES", settings.maxAnswerBytes);
  return settings;
}

}  // namespace dovetail
