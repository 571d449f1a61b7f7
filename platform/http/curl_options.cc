#include "platform/http/curl_options.h"

#include <mutex>

#include "platform/url.h"

namespace dovetail {

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void ConfigureExchange(CURL* handle, const std::string& url, const HttpSettings& settings,
                       const Credentials& credentials, char* errorBuffer, CURLSH* share) {
  errorBuffer[0] = '\0';
  if (share != nullptr) curl_easy_setopt(handle, CURLOPT_SHARE, share);
  curl_easy_setopt(handle, CURLOPT_URL, EscapeUrlForWire(url).c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, settings.caFile.c_str());
  if (!credentials.userName.empty()) {
    curl_easy_setopt(handle, CURLOPT_USERNAME, credentials.userName.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, credentials.password.c_str());
    // With one scheme alone curl sends it at once; with both it waits for the
    // server's challenge to pick one. Either way it sends them to the origin
    // of `url` only, never after a redirect to another.
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH,
                     static_cast<long>(credentials.upFront ? CURLAUTH_BASIC
                                                           : CURLAUTH_BASIC | CURLAUTH_DIGEST));
  }
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
}

}  // namespace dovetail
