#include "core/connection.h"

#include <algorithm>
#include <cstring>

#include "core/arguments.h"
#include "core/error_numbers.h"
#include "core/session_errors.h"
#include "core/string_table.h"
#include "core/transfer_component.h"
#include "core/vault_path.h"
#include "platform/ascii.h"
#include "platform/system_random.h"
#include "platform/url.h"

namespace dovetail {

namespace {

constexpr std::string_view kHttpsRequired = "ERROR: https required.";

// Cuts `url` just after the "/" that begins "/ui/", when that is not at its start.
std::string CutBeforeUi(const std::string& url) {
  std::size_t ui = url.find("/ui/");
  return ui != std::string::npos && ui > 0 ? url.substr(0, ui + 1) : url;
}

// Init's connection to the server: stores the server root from `url`,
// creates the transfer client and reads the configuration once.
HRESULT Connect(SessionState& s, std::string url) {
  std::replace(url.begin(), url.end(), '\\', '/');
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/";
  s.serverRoot = url;
  if (!s.transferClient) {
    HRESULT created = CreateTransferClient(s);
    if (FAILED(created)) return E_FAIL;
    if (!s.transferClient) {  // the user chose to install it: still no client
      ShowMessage(s, LoadText(kTextBrowserLibraryLoadFailed), MB_ICONERROR);
      return E_FAIL;
    }
  }
  if (!s.serverMap.empty()) return S_OK;
  return GetConfig(s, CutBeforeUi(url));
}

// A Request whose null (absent) answer reads as empty text.
HRESULT RequestText(SessionState& s, const std::string& url, std::string* answer) {
  UniqueBstr text;
  HRESULT hr = s.transferClient->Request(UniqueBstr(url).get(), text.Out());
  *answer = text.Utf8();
  return hr;
}

// Fields of a configuration segment split at "?"; a missing separator leaves
// the rest of the fields empty.
struct Segment {
  std::string fields[4];
  std::string type;
};

Segment SplitSegment(std::string_view segment, int fieldCount) {
  Segment out;
  std::string_view rest = segment;
  int found = 0;
  for (; found < fieldCount; ++found) {
    std::size_t q = rest.find('?');
    if (q == std::string_view::npos) break;
    out.fields[found] = std::string(rest.substr(0, q));
    rest = rest.substr(q + 1);
  }
  out.type = std::string(rest);
  return out;
}

// The password argument as the client takes it, without a copy of our own:
// the caller's string itself, or a converted one wiped before it is freed;
// the empty text when the argument cannot be converted.
class PasswordText {
 public:
  explicit PasswordText(const VARIANT& value) {
    if (const BSTR* text = StringVariant(value)) {
      text_ = *text;
    } else if (SUCCEEDED(VariantChangeType(converted_.get(), &value, 0, VT_BSTR))) {
      text_ = converted_->bstrVal;
    }
  }
  PasswordText(const PasswordText&) = delete;
  PasswordText& operator=(const PasswordText&) = delete;
  ~PasswordText() {
    if (converted_->vt == VT_BSTR && converted_->bstrVal != nullptr) {
      WipeBytes(converted_->bstrVal, SysStringLen(converted_->bstrVal) * sizeof(OLECHAR));
    }
  }
  BSTR get() const { return text_; }

 private:
  UniqueVariant converted_;
  BSTR text_ = nullptr;
};

// Logs and records a configuration request that failed for good.
HRESULT ConfigurationFailed(SessionState& s, HRESULT hr, const std::string& configUrl) {
  LogError(hr, "Failed to connect to: " + UrlWithoutCredentials(configUrl));
  if (FAILED(PullTransferErrors(s))) {
    RecordIfError(s, LoadText(kTextNoConfiguration), kErrorNoServerData);
  }
  return E_FAIL;
}

}  // namespace

HRESULT InitSession(SessionState& s, EModes mode, const VARIANT& url, HRESULT& result) {
  s.modeFlags = mode;
  const BSTR* text = StringVariant(url);
  if (text == nullptr) return result = E_FAIL;
  try {
    result = Connect(s, Utf8FromBstr(*text));
  } catch (...) {
    ShowMessage(s, LoadText(kTextBrowserLibraryLoadFailed), MB_ICONERROR);
    result = E_FAIL;
  }
  s.serverRoot = CutBeforeUi(UrlWithoutCredentials(s.serverRoot));
  return result;
}

HRESULT GetConfig(SessionState& s, const std::string& url) {
  s.serverMap.clear();
  std::string address = url;
  std::size_t sep = address.find("://");
  if (sep == std::string::npos || sep < 3) {
    address.erase(0, address.find_first_not_of(':'));
    address.erase(0, address.find_first_not_of('/'));
    address = "http://" + address;
    sep = 4;
  }
  std::string given = address.substr(0, sep);
  s.scheme = EqualsIgnoringAsciiCase(given, "https") ? "https" : "http";
  std::string rest = address.substr(sep);
  auto configUrl = [&](const std::string& scheme) {
    return scheme + rest + "RorUvaradud/GetConfig.asp";
  };

  std::string answer;
  HRESULT hr = RequestText(s, configUrl(s.scheme), &answer);
  // An address given as https is never asked again over plain http: whoever
  // answers there would receive the credentials in clear.
  if (s.scheme == "https" && hr != S_OK) return ConfigurationFailed(s, hr, configUrl(s.scheme));
  if (hr != S_OK || answer == kHttpsRequired) {
    LogError(hr != S_OK ? hr : 0,
             "Failed to connect to: " + UrlWithoutCredentials(configUrl(s.scheme)) +
                 ".  Trying again.");
    hr = RequestText(s, configUrl("https"), &answer);
    if (FAILED(hr)) return ConfigurationFailed(s, hr, configUrl("https"));
    s.scheme = "https";
    // The first attempt's errors are answered by the second: drop them so that
    // a later failure does not report them as its own.
    DiscardTransferErrors(s);
  }
  if (FAILED(RecordIfError(s, answer, kErrorServerAnswer))) return E_FAIL;
  ReadConfiguration(s, answer);
  return S_OK;
}

void ReadConfiguration(SessionState& s, std::string_view answer) {
  bool first = true;
  for (std::size_t end = answer.find('|'); end != std::string_view::npos;
       end = answer.find('|')) {
    std::string_view segment = answer.substr(0, end);
    answer.remove_prefix(end + 1);
    if (first) {
      first = false;
      std::size_t q = segment.find('?');
      s.networkName = q == std::string_view::npos ? "" : std::string(segment.substr(0, q));
      continue;
    }
    int separators = static_cast<int>(std::count(segment.begin(), segment.end(), '?'));
    Segment fields = SplitSegment(segment, separators == 3 ? 3 : 4);
    if (fields.type != "server") continue;
    ServerRecord record{fields.fields[0], fields.fields[1], fields.fields[2],
                        separators == 3 ? "" : fields.fields[3]};
    s.serverMap[AsciiLower(record.name)] = std::move(record);
  }
}

HRESULT PassCredential(SessionState& s, const VARIANT& value, bool isPassword) {
  std::optional<std::string> userName;
  if (!isPassword) {
    userName = VariantText(value);
    if (!userName) return S_OK;
  }
  if (!s.transferClient && (CreateTransferClient(s) != S_OK || !s.transferClient)) return E_FAIL;
  HRESULT hr = isPassword ? s.transferClient->SetPassword(PasswordText(value).get())
                          : s.transferClient->SetUserName(UniqueBstr(*userName).get());
  if (FAILED(hr)) {
    PullTransferErrors(s);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT GetConnectionUrl(SessionState& s, VARIANT* bstrServer, VARIANT* bstrCodeDir,
                         VARIANT* bstrFilePath) {
  if (bstrServer == nullptr || bstrCodeDir == nullptr || bstrFilePath == nullptr) {
    return E_POINTER;
  }
  VariantClear(bstrServer);
  VariantClear(bstrCodeDir);
  std::string path = StringArgument(*bstrFilePath);
  if (path.empty()) {
    *bstrServer = MakeBstrVariant(s.serverRoot);
    VariantClear(bstrFilePath);
    return S_OK;
  }
  std::string server, codeDir;
  SplitServerPath(s, path, server, codeDir);
  *bstrServer = MakeBstrVariant(server);
  *bstrCodeDir = MakeBstrVariant(codeDir);
  SetTextResult(bstrFilePath, path);
  return S_OK;
}

}  // namespace dovetail
