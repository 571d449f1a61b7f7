#include "core/request_layer.h"

#include "core/error_numbers.h"
#include "core/session_errors.h"
#include "core/string_table.h"
#include "platform/ascii.h"

namespace dovetail {

namespace {

// The lower-cased server name a vault path starts with, and where it ends.
std::string ServerNameOf(std::string& path, std::size_t* end) {
  // A path without a second "/" gets one; the empty path needs two.
  std::size_t slash = path.find('/', 1);
  while (slash == std::string::npos) {
    path += "/";
    slash = path.find('/', 1);
  }
  *end = slash;
  std::string name = path.substr(0, slash);
  name.erase(0, name.find_first_not_of('/'));
  return AsciiLower(name);
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

HRESULT SplitServerPath(const SessionState& s, std::string& path, std::string& server,
                        std::string& codeDir) {
  std::size_t end;
  std::string name = ServerNameOf(path, &end);
  path = path.substr(end);
  auto entry = s.serverMap.find(name);
  if (entry != s.serverMap.end()) {
    server = s.scheme + "://" + entry->second.host;
    codeDir = entry->second.codeDirectory;
  } else {
    server = s.scheme + "://" + name;
    codeDir = "SILTMARSH";
  }
  codeDir = "/" + codeDir;
  return S_OK;
}

void LookupUploadMethod(const SessionState& s, std::string_view path, std::string& method) {
  std::string copy(path);
  std::size_t end;
  auto entry = s.serverMap.find(ServerNameOf(copy, &end));
  if (entry != s.serverMap.end()) method = entry->second.uploadMethod;
}

std::string EncodeQueryValue(std::string_view text) {
  std::string out(text);
  static constexpr std::pair<std::string_view, std::string_view> kEscapes[] = {
      {"%", "%25"}, {"#", "%23"}, {"\"", "%22"}, {"&", "%26"},
      {"+", "%2b"}, {";", "%3b"}, {"@", "%40"},
  };
  for (const auto& [from, to] : kEscapes) ReplaceAll(out, from, to);
  return out;
}

HRESULT SendRequest(SessionState& s, const std::string& url, std::optional<std::string>* answer) {
  UniqueBstr text;
  HRESULT hr = s.transferClient ? s.transferClient->Request(UniqueBstr(url).get(), text.Out())
                                : E_FAIL;
  if (FAILED(hr)) {
    *answer = std::string();
  } else if (text.IsNull()) {
    answer->reset();
  } else {
    *answer = text.Utf8();
  }
  return hr;
}

HRESULT IssueRequest(SessionState& s, const std::string& url, std::optional<std::string>* answer) {
  if (SUCCEEDED(SendRequest(s, url, answer))) return S_OK;
  PullTransferErrors(s);
  return E_FAIL;
}

HRESULT StartTransfer(SessionState& s, const ServerRequest& request, const std::string& verb) {
  UniqueBstr local(request.localFile), target(request.targetUrl);
  auto start = [&] {
    if (!s.transferClient) return E_FAIL;  // no client: a start that fails
    return verb == "POST" ? s.transferClient->PostFile(local.get(), target.get())
                          : s.transferClient->SendFile(local.get(), target.get());
  };
  if (SUCCEEDED(start()) || SUCCEEDED(start())) return S_OK;
  if (FAILED(PullTransferErrors(s)))
    RecordIfError(s, LoadText(kTextFailedToConnect), kErrorCannotConnect);
  if (!s.errorList.empty() && s.errorList.front().number == kTransferErrorCannotConnect) {
    s.errorList.PopFront();
    RecordIfError(s, LoadText(kTextFailedToConnectService), kErrorCannotConnect);
  }
  CleanUpUpload(s, request.server, request.incomingToken, request.codeDirectory,
                request.vaultFolderPath);
  return E_FAIL;
}

HRESULT CleanUpUpload(SessionState& s, const std::string& server,
                      const std::string& incomingToken, const std::string& codeDir,
                      const std::string& folderPath) {
  std::string token = incomingToken;
  if (!token.empty()) token.back() = ' ';
  std::string url = server + codeDir + "/ui/checkin.asp?path=" + EncodeQueryValue(folderPath) +
                    "&filename=" + EncodeQueryValue(token) + "&action=cleanDir";
  UniqueBstr answer;
  if (!s.transferClient || FAILED(s.transferClient->Request(UniqueBstr(url).get(), answer.Out()))) {
    LogError(1, "Failed to deleting orphaned directory " + incomingToken);
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace dovetail
