#include "transfer/winhttp/winhttp_exchange.h"

#include <winhttp.h>

#include <memory>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/url.h"

namespace dovetail {

namespace {

std::wstring Wide(std::string_view utf8) {
  std::u16string units = Utf16FromUtf8(utf8);
  return std::wstring(units.begin(), units.end());
}

struct HandleCloser {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using UniqueInternet = std::unique_ptr<void, HandleCloser>;

// The authentication scheme to answer a challenge with: Basic, then Digest,
// then the platform's own; 0 when none is offered.
DWORD ChosenScheme(HINTERNET request) {
  DWORD supported = 0, first = 0, target = 0;
  if (!WinHttpQueryAuthSchemes(request, &supported, &first, &target)) return 0;
  for (DWORD scheme : {WINHTTP_AUTH_SCHEME_BASIC, WINHTTP_AUTH_SCHEME_DIGEST,
                       WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM}) {
    if (supported & scheme) return scheme;
  }
  return 0;
}

bool SetCredentials(HINTERNET request, DWORD scheme, const ExchangeRequest& r) {
  std::wstring user = Wide(r.userName), password = Wide(r.password);
  bool set = WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_SERVER, scheme, user.c_str(),
                                   password.c_str(), nullptr) != FALSE;
  SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
  return set;
}

// Sends the request and its body. False with GetLastError() on failure.
bool Send(HINTERNET request, const ExchangeRequest& r, AnswerSink* sink,
          std::atomic<std::int64_t>* bytes) {
  DWORD total = static_cast<DWORD>(r.bodySize);
  if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                          total, 0)) {
    return false;
  }
  sink->Connected();
  if (r.body == INVALID_HANDLE_VALUE) return true;
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(r.body, start, nullptr, FILE_BEGIN)) return false;
  bytes->store(0);
  std::vector<char> chunk(256 * 1024);
  for (std::uint64_t sent = 0; sent < r.bodySize;) {
    DWORD got = 0;
    if (!ReadFile(r.body, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      return false;
    }
    if (got == 0) {
      SetLastError(ERROR_HANDLE_EOF);  // the file shrank under us
      return false;
    }
    DWORD written = 0;
    if (!WinHttpWriteData(request, chunk.data(), got, &written)) return false;
    sent += got;
    bytes->store(static_cast<std::int64_t>(sent));
  }
  return true;
}

DWORD QueryNumber(HINTERNET request, DWORD what, DWORD fallback) {
  DWORD value = 0, size = sizeof value;
  if (!WinHttpQueryHeaders(request, what | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &value, &size, WINHTTP_NO_HEADER_INDEX)) {
    return fallback;
  }
  return value;
}

// Reads the answer's body into `sink`. False with GetLastError() on failure.
bool ReadBody(HINTERNET request, AnswerSink* sink, std::atomic<std::int64_t>* bytes,
              bool countBytes) {
  wchar_t lengthText[32];
  DWORD size = sizeof lengthText;
  std::int64_t length = -1;
  if (WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                          lengthText, &size, WINHTTP_NO_HEADER_INDEX)) {
    length = _wtoi64(lengthText);
  }
  if (!sink->Begin(length)) return SetLastError(ERROR_WRITE_FAULT), false;
  if (countBytes) bytes->store(0);
  std::vector<char> chunk(256 * 1024);
  std::int64_t received = 0;
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(request, chunk.data(), static_cast<DWORD>(chunk.size()), &got)) {
      return false;
    }
    if (got == 0) break;
    if (!sink->Append(chunk.data(), got)) return SetLastError(ERROR_WRITE_FAULT), false;
    received += got;
    if (countBytes) bytes->store(received);
  }
  if (length >= 0 && received < length) return SetLastError(ERROR_WINHTTP_CONNECTION_ERROR), false;
  return true;
}

}  // namespace

std::string ShownUrl(std::string_view url) { return UrlWithoutCredentials(url); }

ExchangeResult RunExchange(HINTERNET session, const ExchangeRequest& r, AnswerSink* sink,
                           std::atomic<std::int64_t>* bytes, std::atomic<HINTERNET>* current) {
  ExchangeResult result;
  auto fail = [&] {
    result.error = GetLastError();
    if (result.error == 0) result.error = ERROR_WINHTTP_INTERNAL_ERROR;
    return result;
  };
  std::wstring url = Wide(EscapeUrlForWire(r.url));
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return fail();
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    SetLastError(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    return fail();
  }
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength + parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";
  WinHttpSetTimeouts(session, static_cast<int>(r.connectTimeoutMs),
                     static_cast<int>(r.connectTimeoutMs), static_cast<int>(r.receiveTimeoutMs),
                     static_cast<int>(r.receiveTimeoutMs));
  UniqueInternet connection(WinHttpConnect(session, host.c_str(), parts.nPort, 0));
  if (!connection) return fail();
  // TLS peers are verified (WinHTTP's default; no flag turns it off).
  DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  UniqueInternet request(WinHttpOpenRequest(connection.get(), r.method, target.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            flags | WINHTTP_FLAG_ESCAPE_DISABLE));
  if (!request) return fail();
  current->store(request.get());
  struct Forget {
    std::atomic<HINTERNET>* current;
    ~Forget() { current->store(nullptr); }
  } forget{current};

  bool haveCredentials = !r.userName.empty();
  DWORD answeredWith = 0;
  if (haveCredentials && r.credentialsUpFront &&
      SetCredentials(request.get(), WINHTTP_AUTH_SCHEME_BASIC, r)) {
    answeredWith = WINHTTP_AUTH_SCHEME_BASIC;
  }
  for (int attempt = 0;; ++attempt) {
    if (!Send(request.get(), r, sink, bytes) || !WinHttpReceiveResponse(request.get(), nullptr)) {
      return fail();
    }
    result.status = QueryNumber(request.get(), WINHTTP_QUERY_STATUS_CODE, 0);
    if (result.status != 401 || !haveCredentials || attempt > 0 || answeredWith != 0) break;
    // The server's challenge: answer it once with the caller's credentials.
    answeredWith = ChosenScheme(request.get());
    if (answeredWith == 0 || !SetCredentials(request.get(), answeredWith, r)) break;
  }
  result.refused = result.status == 401;
  result.basicTaken = answeredWith == WINHTTP_AUTH_SCHEME_BASIC && !result.refused;
  bool download = r.body == INVALID_HANDLE_VALUE;
  if (!ReadBody(request.get(), sink, bytes, download)) return fail();
  return result;
}

}  // namespace dovetail
