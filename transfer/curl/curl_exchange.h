// What every HTTP exchange of the transfer client shares besides the curl
// options (platform/http/curl_options.h): the routing of the final answer's
// body to a sink, and the error of a finished exchange.
#ifndef DOVETAIL_TRANSFER_CURL_CURL_EXCHANGE_H_
#define DOVETAIL_TRANSFER_CURL_CURL_EXCHANGE_H_

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/curl_options.h"
#include "transfer/curl/authenticated_origins.h"
#include "transfer/curl/transfer_error.h"

namespace dovetail {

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
  bool challenged = false;  // an answer of 401 came
  long offered = 0;         // the CURLAUTH_* schemes its challenges offered
};
void RouteAnswers(AnswerRouter* router);

// What the finished exchange of `router`, with result `code`, showed about
// its credentials: taken by the scheme of the challenge they answered when a
// 401 came, curl sent them (which it does only to the origin of the URL it
// was given) and the final answer is below 400; refused when the final
// answer is 401.
AuthenticationOutcome AuthenticationOf(const AnswerRouter& router, CURLcode code);

// The outcome of a finished curl_easy_perform on `url`: nothing when the
// exchange worked and its final status is below 400, else its error.
std::optional<TransferError> ExchangeError(CURL* handle, CURLcode code, const char* errorBuffer,
                                           const std::string& url);

}  // namespace dovetail

#endif  // DOVETAIL_TRANSFER_CURL_CURL_EXCHANGE_H_
