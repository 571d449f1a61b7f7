// One HTTP exchange over WinHTTP (synchronous, on the calling thread): the
// request with an optional body streamed from a file, the server's
// authentication challenge answered with the caller's credentials, and the
// answer's body handed to a sink as it arrives.
#ifndef DOVETAIL_TRANSFER_WINHTTP_WINHTTP_EXCHANGE_H_
#define DOVETAIL_TRANSFER_WINHTTP_WINHTTP_EXCHANGE_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation/windows_sdk.h"

#include <winhttp.h>

namespace dovetail {

// Receives an answer's body.
class AnswerSink {
 public:
  virtual ~AnswerSink() = default;
  // The request went out: a connection was made.
  virtual void Connected() {}
  // The body starts (again, after a challenge was answered); `length` is the
  // announced length or -1. False stops the exchange.
  virtual bool Begin(std::int64_t length) = 0;
  virtual bool Append(const char* data, std::size_t size) = 0;
};

struct ExchangeRequest {
  const wchar_t* method = L"GET";
  std::string url;  // as the caller wrote it; escaped for the wire here
  std::string userName;
  std::string_view password;
  // Send Basic credentials with the first try (the origin took them before);
  // otherwise only in answer to a challenge.
  bool credentialsUpFront = false;
  HANDLE body = INVALID_HANDLE_VALUE;  // read from its start; none when invalid
  std::uint64_t bodySize = 0;
  DWORD connectTimeoutMs = 30000;
  DWORD receiveTimeoutMs = 300000;  // for each wait on the server
};

struct ExchangeResult {
  DWORD error = 0;  // a WinHTTP or system error number; 0 when an answer came
  DWORD status = 0;  // the HTTP status of the final answer
  bool basicTaken = false;  // Basic credentials went and were let in
  bool refused = false;  // the final answer was 401
};

// Runs `request` through `session`, the answer's body into `sink`; counts the
// body bytes sent or received in `*bytes`. `*current` holds the open request
// handle while it runs, so that another thread can cancel the exchange by
// closing it (the exchange then ends with ERROR_WINHTTP_OPERATION_CANCELLED).
ExchangeResult RunExchange(HINTERNET session, const ExchangeRequest& request, AnswerSink* sink,
                           std::atomic<std::int64_t>* bytes, std::atomic<HINTERNET>* current);

// `url` with any credentials in it left out, for messages.
std::string ShownUrl(std::string_view url);

}  // namespace dovetail

#endif  // DOVETAIL_TRANSFER_WINHTTP_WINHTTP_EXCHANGE_H_
