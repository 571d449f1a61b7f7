#include "transfer/curl/curl_exchange.h"

#include <cstring>

namespace dovetail {

namespace {

size_t OnHeader(char* data, size_t size, size_t count, void* context) {
  auto* router = static_cast<AnswerRouter*>(context);
  size_t length = size * count;
  if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    router->dropping = false;
    router->inHeaders = true;
    if (!router->sink->Restart()) return 0;
  } else if (router->inHeaders && (length == 2 || length == 1) &&
             (data[0] == '\r' || data[0] == '\n')) {
    router->inHeaders = false;
    long status = 0;
    curl_easy_getinfo(router->handle, CURLINFO_RESPONSE_CODE, &status);
    router->dropping = status >= 400;
    if (status == 401) {
      router->challenged = true;
      long offered = 0;
      curl_easy_getinfo(router->handle, CURLINFO_HTTPAUTH_AVAIL, &offered);
      router->offered |= offered;
    }
    if (!router->dropping) {
      curl_off_t contentLength = -1;
      curl_easy_getinfo(router->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &contentLength);
      router->sink->HeadersEnded(contentLength);
    }
  }
  return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* context) {
  auto* router = static_cast<AnswerRouter*>(context);
  size_t length = size * count;
  if (router->dropping) return length;
  // A count other than length makes curl stop with a write error.
  return router->sink->Append(data, length) ? length : 0;
}

}  // namespace

void RouteAnswers(AnswerRouter* router) {
  curl_easy_setopt(router->handle, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(router->handle, CURLOPT_HEADERDATA, router);
  curl_easy_setopt(router->handle, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(router->handle, CURLOPT_WRITEDATA, router);
}

AuthenticationOutcome AuthenticationOf(const AnswerRouter& router, CURLcode code) {
  long status = 0;
  curl_easy_getinfo(router.handle, CURLINFO_RESPONSE_CODE, &status);
  AuthenticationOutcome outcome;
  outcome.refused = code == CURLE_OK && status == 401;
  if (router.challenged && code == CURLE_OK && status > 0 && status < 400) {
    // Of the schemes a challenge offers, curl answers with Digest before Basic.
    if (router.offered & CURLAUTH_DIGEST) {
      outcome.taken = AuthenticationOutcome::Scheme::kDigest;
    } else if (router.offered & CURLAUTH_BASIC) {
      outcome.taken = AuthenticationOutcome::Scheme::kBasic;
    }
  }
  return outcome;
}

std::optional<TransferError> ExchangeError(CURL* handle, CURLcode code, const char* errorBuffer,
                                           const std::string& url) {
  if (code != CURLE_OK) {
    long osErrno = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osErrno);
    return ErrorFromCurl(code, osErrno, errorBuffer, url);
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) return ErrorFromHttpStatus(status, url);
  return std::nullopt;
}

}  // namespace dovetail
