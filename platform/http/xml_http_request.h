// XmlHttpRequest: one HTTP request whose answer is read as text or as XML,
// made on the caller's thread.
//
//   XmlHttpRequest request;
//   request.Open("POST", "https://vault/x/ui/addlinks.asp", false, "", "");
//   request.SetRequestHeader("Accept-Language", "en-us");
//   if (request.Send("<listgroup/>") == S_OK) ... request.ResponseText() ...
//
// The requests of every object in the process share one pool of connections,
// host names and TLS sessions. Nothing is added to a request that its maker
// did not give: no credentials but those passed to Open, no cookies.
#ifndef DOVETAIL_PLATFORM_HTTP_XML_HTTP_REQUEST_H_
#define DOVETAIL_PLATFORM_HTTP_XML_HTTP_REQUEST_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/hresult.h"
#include "platform/http/http_settings.h"
#include "platform/secret_text.h"
#include "platform/xml/xml_document.h"

namespace dovetail {

class XmlHttpRequest {
 public:
  explicit XmlHttpRequest(HttpSettings settings = HttpSettings::FromEnvironment());
  ~XmlHttpRequest();
  XmlHttpRequest(const XmlHttpRequest&) = delete;
  XmlHttpRequest& operator=(const XmlHttpRequest&) = delete;

  // Prepares a request of `method` to `url` (http or https), forgetting any
  // earlier one. The answer is complete when Send returns, whatever
  // `asynchronous` says. A non-empty `user` and `password` answer an
  // authentication challenge. E_INVALIDARG for an empty method or one with
  // other bytes than letters, or a URL of another scheme.
  HRESULT Open(std::string_view method, std::string_view url, bool asynchronous,
               std::string_view user, std::string_view password);
  // Adds a header to the prepared request. E_UNEXPECTED before Open;
  // E_INVALIDARG for a name that is no header name or a value with a line break.
  HRESULT SetRequestHeader(std::string_view name, std::string_view value);
  // Sends the request, with `body` as its UTF-8 text (sent as
  // "text/plain;charset=UTF-8" unless a Content-Type was set) or without one,
  // and waits for the whole answer. S_OK when an answer came, whatever its
  // status; E_FAIL when none came or it was larger than the settings'
  // maxAnswerBytes (Error() says why, nothing of it is kept); E_UNEXPECTED
  // before Open.
  HRESULT Send(std::optional<std::string_view> body);
  // True iff the last Send failed because the answer was over the limit.
  bool AnswerOverLimit() const { return answerOverLimit_; }

  // The HTTP status of the answer; 0 while there is none.
  long Status() const { return status_; }
  // The body of the answer; empty while there is none.
  const std::string& ResponseText() const { return responseText_; }
  // The body parsed as XML; an empty document when it is not well-formed XML
  // or no answer came. The same document until the next Send.
  std::shared_ptr<XmlDocument> ResponseXml();
  // Why the last Send failed, naming the URL without credentials; empty after
  // a success.
  const std::string& Error() const { return error_; }

 private:
  void ForgetPassword();

  HttpSettings settings_;
  bool opened_ = false;
  std::string method_;
  std::string url_;
  std::string user_;
  SecretText password_;
  std::vector<std::pair<std::string, std::string>> headers_;
  long status_ = 0;
  std::string responseText_;
  std::shared_ptr<XmlDocument> responseXml_;
  std::string error_;
  bool answerOverLimit_ = false;
};

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_HTTP_XML_HTTP_REQUEST_H_
