// Settings of the component's HTTP exchanges, read from the environment when a
// client is created:
//   DOVETAIL_CA_FILE          a PEM file of CA certificates trusted in addition
//                             to the system's (unset: the system's only)
//   DOVETAIL_CONNECT_TIMEOUT  seconds allowed for making a connection (30)
//   DOVETAIL_REQUEST_TIMEOUT  seconds allowed for one whole page request or XML
//                             request (300); downloads and uploads have no
//                             overall limit, but a download that receives
//                             nothing for as long fails
// A value that is not a positive whole number leaves the default.
#ifndef DOVETAIL_PLATFORM_HTTP_HTTP_SETTINGS_H_
#define DOVETAIL_PLATFORM_HTTP_HTTP_SETTINGS_H_

#include <string>

namespace dovetail {

struct HttpSettings {
  std::string caFile;
  long connectTimeoutSeconds = 30;
  long requestTimeoutSeconds = 300;

  static HttpSettings FromEnvironment();
};

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_HTTP_HTTP_SETTINGS_H_
