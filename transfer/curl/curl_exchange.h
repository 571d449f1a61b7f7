// What every HTTP exchange of the transfer client shares: the options of its
// curl handle, and the routing of the final answer's body to a sink.
#ifndef DOVETAIL_TRANSFER_CURL_CURL_EXCHANGE_H_
#define DOVETAIL_TRANSFER_CURL_CURL_EXCHANGE_H_

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "transfer/curl/transfer_error.h"
#include "transfer/curl/transfer_settings.h"

namespace dovetail {

// Initialises libcurl once per process; safe to call from any thread.
void InitCurlOnce();

// Owns a curl easy handle; cleans it up on destruction.
struct CurlCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using UniqueCurl = std::unique_ptr<CURL, CurlCleanup>;

// The user name and password sent as HTTP authentication; none when the user
// name is empty.
struct Credentials {
  const std::string& userName;
  const std::string& password;
};

// Sets the options every exchange shares on `handle`: `url` (escaped for the
// wire here), http and https only, redirects followed, no signals, the
// connect timeout, TLS peers verified (with the extra CA file of `settings`),
// Basic or Digest authentication with `credentials` after a challenge, curl's
// error text into `errorBuffer` (CURL_ERROR_SIZE bytes), and the connections
// of `share` (none when null).
void ConfigureExchange(CURL* handle, const std::string& url, const TransferSettings& settings,
                       const Credentials& credentials, char* errorBuffer, CURLSH* share);

// Receives the body of the answer that counts: one whose status is below 400.
// Answers that come first (challenges, redirects) restart it.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // A new answer begins; what was appended before belongs to an earlier one.
  virtual bool Restart() = 0;
  // The headers of an answer with a status below 400 have ended; -1 when the
  // length of its body is not known.
  virtual void HeadersEnded(std::int64_t contentLength) = 0;
  // Returns false to abort the exchange.
  virtual bool Append(const char* data, std::size_t size) = 0;
};

// Routes the answers of `handle` to `sink`; bodies of answers of 400 or more
// are dropped. `router` must outlive the exchange.
struct AnswerRouter {
  CURL* handle = nullptr;
  BodySink* sink = nullptr;
  bool dropping = false;
  bool inHeaders = false;
};
void RouteAnswers(AnswerRouter* router);

// The outcome of a finished curl_easy_perform on `url`: nothing when the
// exchange worked and its final status is below 400, else its error.
std::optional<TransferError> ExchangeError(CURL* handle, CURLcode code, const char* errorBuffer,
                                           const std::string& url);

}  // namespace dovetail

#endif  // DOVETAIL_TRANSFER_CURL_CURL_EXCHANGE_H_
