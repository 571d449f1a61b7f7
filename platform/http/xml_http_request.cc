#include "platform/http/xml_http_request.h"

#include <curl/curl.h>

#include <cstring>

#include "platform/ascii.h"
#include "platform/http/connection_share.h"
#include "platform/http/curl_options.h"
#include "platform/url.h"

namespace dovetail {

namespace {

// The pool of connections, host names and TLS sessions of every XML HTTP
// request in the process; it lives as long as the process.
CURLSH* SharedConnections() {
  static ConnectionShare* share = new ConnectionShare();
  return share->handle();
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool token = IsLetter(c) || (c >= '0' && c <= '9') ||
                 (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
    if (!token) return false;
  }
  return true;
}

bool HasSchemeHttpOrHttps(std::string_view url) {
  std::size_t colon = url.find("://");
  return colon != std::string_view::npos &&
         (EqualsIgnoringAsciiCase(url.substr(0, colon), "http") ||
          EqualsIgnoringAsciiCase(url.substr(0, colon), "https"));
}

// The body of the answer that arrives, bounded by the settings' limit.
struct AnswerBody {
  std::string* text;
  std::int64_t limit;
  bool overLimit = false;
};

// Each answer of the exchange (a challenge or redirect comes first) starts
// the body again, so only the last one's body remains.
size_t OnHeader(char* data, size_t size, size_t count, void* context) {
  size_t length = size * count;
  if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    static_cast<AnswerBody*>(context)->text->clear();
  }
  return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* context) {
  auto* body = static_cast<AnswerBody*>(context);
  if (static_cast<std::int64_t>(body->text->size() + size * count) > body->limit) {
    body->overLimit = true;
    return 0;
  }
  body->text->append(data, size * count);
  return size * count;
}

}  // namespace

XmlHttpRequest::XmlHttpRequest(HttpSettings settings) : settings_(std::move(settings)) {
  InitCurlOnce();
}

XmlHttpRequest::~XmlHttpRequest() { ForgetPassword(); }

void XmlHttpRequest::ForgetPassword() { password_.Clear(); }

HRESULT XmlHttpRequest::Open(std::string_view method, std::string_view url, bool,
                             std::string_view user, std::string_view password) {
  opened_ = false;
  headers_.clear();
  ForgetPassword();
  bool letters = !method.empty();
  for (char c : method) letters = letters && IsLetter(c);
  if (!letters || !HasSchemeHttpOrHttps(url)) return E_INVALIDARG;
  method_.clear();
  for (char c : method) method_ += c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
  url_ = url;
  user_ = user;
  password_.Assign(password);
  opened_ = true;
  return S_OK;
}

HRESULT XmlHttpRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  if (!opened_) return E_UNEXPECTED;
  bool oneLine = value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
  if (!IsHeaderName(name) || !oneLine) return E_INVALIDARG;
  headers_.emplace_back(name, value);
  return S_OK;
}

HRESULT XmlHttpRequest::Send(std::optional<std::string_view> body) {
  if (!opened_) return E_UNEXPECTED;
  status_ = 0;
  responseText_.clear();
  responseXml_.reset();
  error_.clear();
  answerOverLimit_ = false;
  UniqueCurl owned(curl_easy_init());
  CURL* handle = owned.get();
  if (handle == nullptr) {
    error_ = "cannot make a request to " + UrlWithoutCredentials(url_);
    return E_FAIL;
  }
  char errorBuffer[CURL_ERROR_SIZE];
  ConfigureExchange(handle, url_, settings_, {user_, password_.text()}, errorBuffer,
                    SharedConnections());
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, settings_.requestTimeoutSeconds);

  std::string text(body.value_or(""));
  bool typed = false;
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");  // no waiting for "100 Continue"
  for (const auto& [name, value] : headers_) {
    typed = typed || EqualsIgnoringAsciiCase(name, "Content-Type");
    // "Name;" is libcurl's form of a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headers = curl_slist_append(headers, line.c_str());
  }
  if (!typed) {
    // Without a body, libcurl's own form content type is dropped too.
    headers = curl_slist_append(
        headers, body ? "Content-Type: text/plain;charset=UTF-8" : "Content-Type:");
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  if (method_ == "GET" && !body) {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, text.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
    if (method_ != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method_.c_str());
  }
  AnswerBody answer{&responseText_, settings_.maxAnswerBytes};
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &answer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
  // An announced length above the limit is refused before any body arrives.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(answer.limit));

  CURLcode code = curl_easy_perform(handle);
  answerOverLimit_ = answer.overLimit || code == CURLE_FILESIZE_EXCEEDED;
  if (code == CURLE_OK) {
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status_);
  } else {
    responseText_.clear();
    responseText_.shrink_to_fit();
    error_ = answerOverLimit_
                 ? DescribeAnswerOverLimit(url_, answer.limit)
                 : std::string(errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code)) +
                       " (" + UrlWithoutCredentials(url_) + ")";
  }
  curl_slist_free_all(headers);
  return code == CURLE_OK ? S_OK : E_FAIL;
}

std::shared_ptr<XmlDocument> XmlHttpRequest::ResponseXml() {
  if (!responseXml_) {
    responseXml_ = std::make_shared<XmlDocument>();
    if (status_ != 0) responseXml_->LoadXml(responseText_);
  }
  return responseXml_;
}

}  // namespace dovetail
