#include "transfer/curl/transfer_error.h"

#include <cerrno>
#include <cstring>

#include "platform/http/http_settings.h"
#include "platform/url.h"
#include "transfer/transfer_client.h"

namespace dovetail {

namespace {

// `what` points to a string literal and has no trailing space, because ErrorFromCurl adds one
// before the URL.
struct CurlMeaning {
  std::int32_t number;
  const char* what;
};

CurlMeaning MeaningOf(CURLcode code, long osErrno) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return {kTransferErrorCannotConnect, "Cannot connect to the server of"};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {kTransferErrorNameNotResolved, "Server name not resolved for"};
    case CURLE_OPERATION_TIMEDOUT:
      return {kTransferErrorTimeout, "Timed out waiting for"};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      // The curl code alone cannot tell how the connection was lost, so errno decides: ECONNRESET
      // gives 12031, any other value 12030.
      if (osErrno == ECONNRESET) return {kTransferErrorConnectionReset, "Connection reset during"};
      return {kTransferErrorConnectionAborted, "Connection aborted during"};
    case CURLE_PARTIAL_FILE:
      return {kTransferErrorConnectionAborted, "Connection closed before the whole answer of"};
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
      return {kTransferErrorInvalidServerResponse, "No valid HTTP answer from"};
    case CURLE_TOO_MANY_REDIRECTS:
      return {kTransferErrorRedirectFailed, "Too many redirects for"};
    case CURLE_PEER_FAILED_VERIFICATION:
      return {kTransferErrorCertificate, "TLS certificate of the server not trusted for"};
    case CURLE_SSL_CONNECT_ERROR:
      return {kTransferErrorSecurityChannel, "TLS handshake failed for"};
    case CURLE_URL_MALFORMAT:
      return {kTransferErrorInvalidUrl, "Malformed URL"};
    case CURLE_UNSUPPORTED_PROTOCOL:
      return {kTransferErrorUnrecognizedScheme, "Scheme not supported (only http and https) in"};
    // Codes without a case, such as CURLE_WRITE_ERROR, share 12004, so the text in brackets is
    // what tells them apart.
    default:
      return {kTransferErrorInternal, "Transfer failed for"};
  }
}

}  // namespace

TransferError ErrorFromCurl(CURLcode code, long osErrno, std::string_view detail,
                            std::string_view url) {
  CurlMeaning meaning = MeaningOf(code, osErrno);
  std::string description = meaning.what;
  description += ' ';
  description += UrlWithoutCredentials(url);
  description += " (";
  // With an empty detail, a timeout ends in "(Timeout was reached)".
  description += detail.empty() ? std::string_view(curl_easy_strerror(code)) : detail;
  description += ')';
  return {meaning.number, std::move(description)};
}

TransferError ErrorFromSetUp(std::string_view url) {
  return {kTransferErrorInternal, "Cannot set up a transfer for " + UrlWithoutCredentials(url)};
}

TransferError ErrorFromAnswerOverLimit(std::string_view url, std::int64_t limit) {
  return {kTransferErrorInvalidServerResponse, DescribeAnswerOverLimit(url, limit)};
}

TransferError ErrorFromHttpStatus(long status, std::string_view url) {
  std::string description = "HTTP status " + std::to_string(status) + " from ";
  description += UrlWithoutCredentials(url);
  return {static_cast<std::int32_t>(status), std::move(description)};
}

TransferError ErrorFromLocalFile(int err, std::string_view action, const std::string& path,
                                 bool writing) {
  // The fault number is a starting value. The tests below name different errno values, so at most
  // one replaces it: ENOSPC while writing turns 29 into 112, while EIO leaves 29.
  std::int32_t number = writing ? kTransferErrorWriteFault : kTransferErrorReadFault;
  if (err == ENOENT) number = kTransferErrorFileNotFound;
  if (err == EACCES || err == EPERM || err == EROFS) number = kTransferErrorAccessDenied;
  if (err == ENOSPC || err == EDQUOT) number = kTransferErrorDiskFull;
  char buffer[256];
  std::string description = "Cannot ";
  description += action;
  // The returned pointer is used, not `buffer`, since the GNU form of strerror_r may return a
  // fixed string and leave the buffer untouched.
  description += " local file " + path + " (" + strerror_r(err, buffer, sizeof buffer) + ")";
  return {number, std::move(description)};
}

void ErrorQueue::Push(TransferError error) {
  std::lock_guard<std::mutex> lock(mutex_);
  errors_.push_back(std::move(error));
}

std::optional<TransferError> ErrorQueue::Pop() {
  // One lock covers both the empty test and the removal, so two threads cannot take the same
  // error.
  std::lock_guard<std::mutex> lock(mutex_);
  if (errors_.empty()) return std::nullopt;
  // Moved out first, because pop_front destroys the element.
  TransferError error = std::move(errors_.front());
  errors_.pop_front();
  return error;
}

}  // namespace dovetail
