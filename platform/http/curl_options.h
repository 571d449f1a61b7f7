// The libcurl options every HTTP exchange of the component shares, whoever
// makes it (the transfer client, the XML HTTP request).
#ifndef DOVETAIL_PLATFORM_HTTP_CURL_OPTIONS_H_
#define DOVETAIL_PLATFORM_HTTP_CURL_OPTIONS_H_

#include <curl/curl.h>

#include <memory>
#include <string>

#include "platform/http/http_settings.h"

namespace dovetail {

// Initialises libcurl once per process; safe to call from any thread.
void InitCurlOnce();

// Owns a curl easy handle; cleans it up on destruction.
struct CurlCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using UniqueCurl = std::unique_ptr<CURL, CurlCleanup>;

// The user name and password sent as HTTP authentication; none when the user
// name is empty. Sent in answer to a Basic or Digest challenge, or by Basic
// with the first try when `upFront` (for an origin that took them so before).
struct Credentials {
  const std::string& userName;
  const std::string& password;
  bool upFront = false;
};

// Sets the options every exchange shares on `handle`: `url` (escaped for the
// wire here), http and https only, redirects followed, no signals, the
// connect timeout, TLS peers verified (with the extra CA file of `settings`),
// authentication with `credentials`, curl's
// error text into `errorBuffer` (CURL_ERROR_SIZE bytes), and the connections
// of `share` (none when null).
void ConfigureExchange(CURL* handle, const std::string& url, const HttpSettings& settings,
                       const Credentials& credentials, char* errorBuffer, CURLSH* share);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_HTTP_CURL_OPTIONS_H_
