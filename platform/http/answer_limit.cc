// The description of an answer over the limit, apart from the settings'
// reading, so that a transfer client can name it without the environment.
#include "platform/http/http_settings.h"
#include "platform/url.h"

namespace dovetail {

std::string DescribeAnswerOverLimit(std::string_view url, std::int64_t limit) {
  return "The answer of " + UrlWithoutCredentials(url) + " is larger than " +
         std::to_string(limit) + " bytes (DOVETAIL_MAX_ANSWER_BYTES); nothing of it was kept";
}

}  // namespace dovetail
