// Settings of the component's HTTP exchanges, read from the environment when a
// client is created:
//   DOVETAIL_CA_FILE          a PEM file of CA certificates trusted in addition
//                             to the system's (unset: the system's only)
//   DOVETAIL_CONNECT_TIMEOUT  seconds allowed for making a connection (30)
//   DOVETAIL_REQUEST_TIMEOUT  seconds allowed for one whole page request or XML
//                             request (300); downloads and uploads have no
//                             overall limit, but a download that receives
//                             nothing for as long fails
//   DOVETAIL_MAX_ANSWER_BYTES the largest page answer or XML answer taken
//                             (64 MiB); a larger one fails its request and is
//                             not kept. Downloads of files are not bounded.
// A value that is not a positive whole number leaves the default.
#ifndef DOVETAIL_PLATFORM_HTTP_HTTP_SETTINGS_H_
#define DOVETAIL_PLATFORM_HTTP_HTTP_SETTINGS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace dovetail {

struct HttpSettings {
  std::string caFile;
  long connectTimeoutSeconds = 30;
  long requestTimeoutSeconds = 300;
  std::int64_t maxAnswerBytes = std::int64_t{64} << 20;

  static HttpSettings FromEnvironment();
};

// The description of a failed request whose answer from `url` (named without
// credentials) is larger than `limit` bytes.
std::string DescribeAnswerOverLimit(std::string_view url, std::int64_t limit);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_HTTP_HTTP_SETTINGS_H_
