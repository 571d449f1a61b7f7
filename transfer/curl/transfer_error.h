// The errors the transfer client hands out through PopError: a number in the
// style the component knows and a description that names what happened and
// the URL or local file concerned, never credentials.
//
// Numbers:
//   12029 cannot connect, 12007 name not resolved, 12002 timed out,
//   12030 connection aborted (closed mid-answer), 12031 connection reset,
//   12152 answer that is not valid HTTP (or no answer at all), or a page
//   answer larger than the limit of the settings,
//   12156 too many redirects, 12175 TLS certificate of the peer not trusted,
//   12157 TLS handshake failed, 12005 malformed URL, 12006 scheme other than
//   http or https, 12004 any other transfer failure;
//   400..599 the HTTP status of an answer of 400 or more;
//   2 local file not found, 5 access to it denied, 112 disk full,
//   30 other failure reading a local file, 29 other failure writing one.
#ifndef DOVETAIL_TRANSFER_CURL_TRANSFER_ERROR_H_
#define DOVETAIL_TRANSFER_CURL_TRANSFER_ERROR_H_

#include <curl/curl.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace dovetail {

constexpr std::int32_t kTransferErrorInternal = 12004;
constexpr std::int32_t kTransferErrorInvalidUrl = 12005;
constexpr std::int32_t kTransferErrorUnrecognizedScheme = 12006;
constexpr std::int32_t kTransferErrorInvalidServerResponse = 12152;
constexpr std::int32_t kTransferErrorRedirectFailed = 12156;
constexpr std::int32_t kTransferErrorSecurityChannel = 12157;
constexpr std::int32_t kTransferErrorCertificate = 12175;
constexpr std::int32_t kTransferErrorFileNotFound = 2;
constexpr std::int32_t kTransferErrorAccessDenied = 5;
constexpr std::int32_t kTransferErrorWriteFault = 29;
constexpr std::int32_t kTransferErrorReadFault = 30;
constexpr std::int32_t kTransferErrorDiskFull = 112;

struct TransferError {
  std::int32_t number = 0;
  std::string description;
};

// The error of a failed curl_easy_perform on `url` (shown without
// credentials); `osErrno` tells a reset from an abort, `detail` is curl's
// error buffer (curl's own text for `code` when empty).
TransferError ErrorFromCurl(CURLcode code, long osErrno, std::string_view detail,
                            std::string_view url);
// The error of a transfer to `url` for which libcurl could not be set up.
TransferError ErrorFromSetUp(std::string_view url);
// The error of a page answer from `url` larger than `limit` bytes.
TransferError ErrorFromAnswerOverLimit(std::string_view url, std::int64_t limit);
// The error of an answer with HTTP status `status` (400 or more) from `url`.
TransferError ErrorFromHttpStatus(long status, std::string_view url);
// The error of a local file operation `action` ("read", "write", ...) on
// `path` that failed with `err`; `writing` picks the fault number for errno
// values without a number of their own.
TransferError ErrorFromLocalFile(int err, std::string_view action, const std::string& path,
                                 bool writing);

// Errors waiting to be handed out, oldest first; safe to use from any thread.
class ErrorQueue {
 public:
  void Push(TransferError error);
  // Removes and returns the oldest error; nothing when none is waiting.
  std::optional<TransferError> Pop();

 private:
  std::mutex mutex_;
  std::deque<TransferError> errors_;
};

}  // namespace dovetail

#endif  // DOVETAIL_TRANSFER_CURL_TRANSFER_ERROR_H_
