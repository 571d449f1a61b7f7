#include "transfer/winhttp/winhttp_transfer_client.h"

#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/automation/com_object.h"
#include "platform/secret_text.h"
#include "transfer/page_answer.h"
#include "transfer/transfer_client_object.h"
#include "transfer/winhttp/winhttp_exchange.h"

namespace dovetail {

namespace {

constexpr std::int32_t kTransferErrorCertificate = 12175;

std::wstring Wide(std::string_view utf8) {
  std::u16string units = Utf16FromUtf8(utf8);
  return std::wstring(units.begin(), units.end());
}

struct TransferError {
  std::int32_t number = 0;
  std::string description;
};

// The error of an exchange with `url` that ended with `error` (WinHTTP's or
// the system's number) or, when that is 0, with HTTP `status`.
TransferError ErrorOf(DWORD error, DWORD status, std::string_view url) {
  std::string shown = ShownUrl(url);
  if (error == 0) {
    return {static_cast<std::int32_t>(status),
            "HTTP status " + std::to_string(status) + " from " + shown};
  }
  switch (error) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return {12029, "cannot connect to " + shown};
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return {12007, "cannot resolve the host of " + shown};
    case ERROR_WINHTTP_TIMEOUT:
      return {12002, "timed out waiting for " + shown};
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return {12030, "the connection to " + shown + " was lost"};
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return {12152, "invalid answer from " + shown};
    case ERROR_WINHTTP_INVALID_URL:
      return {12005, "malformed URL " + shown};
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return {12006, "not an http or https URL: " + shown};
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return {kTransferErrorCertificate, "the TLS certificate of " + shown + " is not trusted"};
    case ERROR_WRITE_FAULT:
    case ERROR_DISK_FULL:
      return {static_cast<std::int32_t>(error), "cannot write what came from " + shown};
    default:
      return {static_cast<std::int32_t>(error),
              "transfer of " + shown + " failed (error " + std::to_string(error) + ")"};
  }
}

TransferError LocalFileError(DWORD error, const std::string& path) {
  return {static_cast<std::int32_t>(error),
          "cannot use the local file " + path + " (error " + std::to_string(error) + ")"};
}

// Errors waiting to be handed out, oldest first; safe to use from any thread.
class ErrorQueue {
 public:
  void Push(TransferError error) {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.push_back(std::move(error));
  }
  std::optional<TransferError> Pop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (errors_.empty()) return std::nullopt;
    TransferError e = std::move(errors_.front());
    errors_.pop_front();
    return e;
  }

 private:
  std::mutex mutex_;
  std::deque<TransferError> errors_;
};

// "scheme://host:port" of `url`, scheme and host in lower case; nullopt when
// it is no http or https URL or names a user of its own.
std::optional<std::string> OriginOf(const std::string& url) {
  std::wstring wide = Wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUserNameLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return {};
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return {};
  if (parts.dwUserNameLength > 0) return {};
  std::string host = Utf8FromUtf16(std::u16string(parts.lpszHostName,
                                                  parts.lpszHostName + parts.dwHostNameLength));
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::string(parts.nScheme == INTERNET_SCHEME_HTTPS ? "https" : "http") + "://" + host +
         ":" + std::to_string(parts.nPort);
}

struct Job {
  bool download = true;
  const wchar_t* method = L"GET";
  std::string url;
  std::string localPath;
  bool intoHeldFile = false;
};

// One download or upload on a thread of its own. A download goes to a
// temporary file beside its local path, which replaces that path only once
// complete; a download into a held file writes that file and leaves it.
class Transfer final : private AnswerSink {
 public:
  enum class State { kRunning, kSucceeded, kFailed };

  // Starts `job` and returns once its request went out or it has ended.
  static std::unique_ptr<Transfer> Start(Job job, HINTERNET session, ExchangeRequest base,
                                         ErrorQueue* errors) {
    std::unique_ptr<Transfer> t(new Transfer(std::move(job), errors));
    if (!t->OpenFile(&base)) return t;
    t->worker_ = std::thread([raw = t.get(), session, base]() mutable { raw->Run(session, base); });
    std::unique_lock<std::mutex> lock(t->mutex_);
    t->changed_.wait(lock, [&] { return t->connected_ || t->state_ != State::kRunning; });
    t->failedToStart_ = !t->connected_ && t->state_ == State::kFailed;
    return t;
  }

  ~Transfer() override {
    cancelled_ = true;
    if (HINTERNET open = current_.exchange(nullptr)) WinHttpCloseHandle(open);
    Join();
    CloseFile();
    if (!tempPath_.empty()) DeleteFileW(tempPath_.c_str());
  }

  bool download() const { return job_.download; }
  const std::string& url() const { return job_.url; }
  bool failedToStart() const { return failedToStart_; }
  State state() {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
  }
  std::int32_t errorNumber() const { return errorNumber_; }
  std::int64_t bytesDone() const { return bytes_.load(); }
  std::int64_t downloadSize() const { return downloadSize_.load(); }
  const ExchangeResult& result() const { return result_; }

  void Join() {
    if (worker_.joinable()) worker_.join();
  }
  // True iff the size became known or the transfer ended since the last call,
  // waiting up to `timeout` for it.
  bool WaitForChange(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return moved_; });
    bool moved = moved_;
    moved_ = false;
    return moved;
  }

 private:
  Transfer(Job job, ErrorQueue* errors) : job_(std::move(job)), errors_(errors) {}

  bool OpenFile(ExchangeRequest* request) {
    std::wstring path = Wide(job_.localPath);
    if (!job_.download) {
      file_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
      LARGE_INTEGER size{};
      if (file_ != INVALID_HANDLE_VALUE && GetFileSizeEx(file_, &size)) {
        request->body = file_;
        request->bodySize = static_cast<std::uint64_t>(size.QuadPart);
        return true;
      }
    } else if (job_.intoHeldFile) {
      file_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
      if (file_ != INVALID_HANDLE_VALUE) return true;
    } else {
      std::wstring folder = path.substr(0, path.find_last_of(L"\\/") + 1);
      wchar_t temp[MAX_PATH];
      if (GetTempFileNameW(folder.empty() ? L"." : folder.c_str(), L"dvt", 0, temp) != 0) {
        tempPath_ = temp;
        file_ = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
        if (file_ != INVALID_HANDLE_VALUE) return true;
      }
    }
    Fail(LocalFileError(GetLastError(), job_.localPath));
    failedToStart_ = true;
    return false;
  }

  void CloseFile() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }

  void Run(HINTERNET session, ExchangeRequest request) {
    request.method = job_.method;
    request.url = job_.url;
    result_ = RunExchange(session, request, this, &bytes_, &current_);
    if (cancelled_) return Finish(State::kFailed);
    if (result_.error != 0 || result_.status >= 400) {
      Fail(ErrorOf(result_.error, result_.status, job_.url));
      return;
    }
    if (job_.download) {
      bool placed = FlushFileBuffers(file_) != FALSE;
      CloseFile();
      if (placed && !job_.intoHeldFile) {
        placed = MoveFileExW(tempPath_.c_str(), Wide(job_.localPath).c_str(),
                             MOVEFILE_REPLACE_EXISTING) != FALSE;
        if (placed) tempPath_.clear();
      }
      if (!placed) return Fail(LocalFileError(GetLastError(), job_.localPath));
    }
    Finish(State::kSucceeded);
  }

  void Fail(TransferError error) {
    errorNumber_ = error.number;
    errors_->Push(std::move(error));
    Finish(State::kFailed);
  }
  void Finish(State state) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = state;
    moved_ = true;
    changed_.notify_all();
  }

  void Connected() override {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = true;
    changed_.notify_all();
  }
  bool Begin(std::int64_t length) override {
    if (!job_.download) return true;  // an upload's answer is not kept
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file_, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file_)) return false;
    downloadSize_ = length;
    std::lock_guard<std::mutex> lock(mutex_);
    moved_ = true;
    changed_.notify_all();
    return true;
  }
  bool Append(const char* data, std::size_t size) override {
    if (!job_.download) return true;
    DWORD written = 0;
    return WriteFile(file_, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
  }

  const Job job_;
  ErrorQueue* errors_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::wstring tempPath_;  // a download's temporary while it is not in place
  std::thread worker_;
  std::atomic<HINTERNET> current_{nullptr};
  std::atomic<bool> cancelled_{false};
  std::atomic<std::int64_t> bytes_{0};
  std::atomic<std::int64_t> downloadSize_{-1};
  std::int32_t errorNumber_ = 0;  // written before the state says kFailed
  ExchangeResult result_;
  bool failedToStart_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::kRunning;
  bool connected_ = false;
  bool moved_ = false;
};

// The page's answer, fed from the exchange.
class PageBody final : public AnswerSink {
 public:
  explicit PageBody(std::int64_t limit) : answer(limit) {}
  bool Begin(std::int64_t length) override {
    answer.Restart();
    return answer.Announce(length);
  }
  bool Append(const char* data, std::size_t size) override {
    return answer.Append(std::string_view(data, size));
  }
  PageAnswer answer;
};

struct InternetCloser {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};

class WinHttpTransferClient final : public TransferClientObject<WinHttpTransferClient> {
 public:
  explicit WinHttpTransferClient(HttpSettings settings)
      : settings_(std::move(settings)),
        session_(WinHttpOpen(L"Dovetail", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0)) {}

  HRESULT CredentialsFor(BSTR url, BSTR* userName, BSTR* password) {
    if (userName == nullptr || password == nullptr) return E_POINTER;
    *userName = *password = nullptr;
    return CatchAtBoundary([&] {
      std::optional<std::string> origin = OriginOf(Utf8FromBstr(url));
      if (userName_.empty() || !origin || origins_.count(*origin) == 0) return S_FALSE;
      *userName = BstrFromUtf8(userName_);
      *password = BstrFromUtf8(password_.text());
      if (*userName != nullptr && *password != nullptr) return S_OK;
      SysFreeString(*userName);
      SysFreeString(*password);
      *userName = *password = nullptr;
      return E_OUTOFMEMORY;
    });
  }

  HRESULT GetUserName(BSTR* userName) override {
    if (userName == nullptr) return E_POINTER;
    return CatchAtBoundary([&] {
      *userName = BstrFromUtf8(userName_);
      return *userName == nullptr ? E_OUTOFMEMORY : S_OK;
    });
  }
  HRESULT SetUserName(BSTR userName) override {
    return CatchAtBoundary([&] {
      userName_ = Utf8FromBstr(userName);
      origins_.clear();
      return S_OK;
    });
  }
  HRESULT SetPassword(BSTR password) override {
    return CatchAtBoundary([&] {
      password_.AssignUtf16(BstrUnits(password));
      origins_.clear();
      return S_OK;
    });
  }

  TransferOutcome CurrentOutcome() {
    return transfer_ ? TransferOutcome::Of(*transfer_) : lastOutcome_;
  }
  std::int64_t CurrentBytesDone() { return transfer_ ? transfer_->bytesDone() : lastBytesDone_; }

  HRESULT Request(BSTR url, BSTR* answer) override;

  HRESULT BeginDownload(BSTR url, BSTR localPath) override {
    return StartTransfer({true, L"GET", Utf8FromBstr(url), Utf8FromBstr(localPath), false});
  }
  HRESULT BeginDownloadInto(BSTR url, BSTR heldFile) {
    return StartTransfer({true, L"GET", Utf8FromBstr(url), Utf8FromBstr(heldFile), true});
  }
  HRESULT EndDownload() override { return EndTransfer(true); }
  HRESULT SendFile(BSTR localPath, BSTR targetUrl) override {
    return StartTransfer({false, L"PUT", Utf8FromBstr(targetUrl), Utf8FromBstr(localPath), false});
  }
  HRESULT PostFile(BSTR localPath, BSTR targetUrl) override {
    return StartTransfer({false, L"POST", Utf8FromBstr(targetUrl), Utf8FromBstr(localPath), false});
  }
  HRESULT EndUpload() override { return EndTransfer(false); }

  HRESULT GetUploadSize(BSTR localPath, std::int32_t* size) override {
    if (size == nullptr) return E_POINTER;
    return CatchAtBoundary([&] {
      WIN32_FILE_ATTRIBUTE_DATA data;
      bool usable = GetFileAttributesExW(Wide(Utf8FromBstr(localPath)).c_str(),
                                         GetFileExInfoStandard, &data) &&
                    (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                    data.nFileSizeHigh == 0 &&
                    AsUnsignedCount(data.nFileSizeLow) != static_cast<std::int32_t>(E_INVALIDARG);
      *size = usable ? AsUnsignedCount(data.nFileSizeLow) : static_cast<std::int32_t>(E_INVALIDARG);
      return S_OK;
    });
  }
  HRESULT GetDownloadSize(std::int32_t* size) override {
    if (size == nullptr) return E_POINTER;
    *size = 0;
    if (!transfer_ || !transfer_->download() || transfer_->state() == Transfer::State::kFailed) {
      return E_FAIL;
    }
    std::int64_t known = transfer_->downloadSize();
    if (transfer_->state() == Transfer::State::kSucceeded && known < 0) {
      known = transfer_->bytesDone();
    }
    if (known < 0 || known > kLargestCount) return S_FALSE;
    *size = AsUnsignedCount(known);
    return S_OK;
  }
  HRESULT WaitForChange(std::int32_t milliseconds) override {
    if (!transfer_) return S_FALSE;
    return transfer_->WaitForChange(std::chrono::milliseconds(std::max(milliseconds, 0))) ? S_OK
                                                                                         : S_FALSE;
  }
  HRESULT AbortTransfer() override {
    if (!transfer_) return S_FALSE;
    lastBytesDone_ = transfer_->bytesDone();
    transfer_.reset();
    lastOutcome_ = {TransferOutcome::Kind::kFailed,
                    static_cast<std::int32_t>(ERROR_WINHTTP_CONNECTION_ERROR)};
    return S_OK;
  }
  std::optional<TransferError> TakeOldestError() { return errors_.Pop(); }

 private:
  ~WinHttpTransferClient() override { transfer_.reset(); }

  // The request for `url` with the credentials: with its first try where that
  // origin took them by Basic before, else only in answer to a challenge.
  ExchangeRequest RequestTo(const std::string& url, DWORD receiveTimeoutSeconds) const {
    ExchangeRequest r;
    r.url = url;
    r.userName = userName_;
    r.password = password_.text();
    std::optional<std::string> origin = OriginOf(url);
    r.credentialsUpFront = origin && origins_.count(*origin) != 0 && origins_.at(*origin);
    r.connectTimeoutMs = static_cast<DWORD>(settings_.connectTimeoutSeconds * 1000);
    r.receiveTimeoutMs = receiveTimeoutSeconds * 1000;
    return r;
  }

  // Remembers where the credentials were taken, or forgets where refused.
  void NoteAuthentication(const std::string& url, const ExchangeResult& result) {
    std::optional<std::string> origin = OriginOf(url);
    if (!origin || userName_.empty()) return;
    if (result.refused) {
      origins_.erase(*origin);
    } else if (result.basicTaken) {
      origins_[*origin] = true;
    }
  }

  HRESULT StartTransfer(Job job) {
    return CatchAtBoundary([&] {
      transfer_.reset();
      if (!session_) return E_FAIL;
      // A download that receives nothing for the request time fails.
      ExchangeRequest base = RequestTo(job.url, static_cast<DWORD>(settings_.requestTimeoutSeconds));
      transfer_ = Transfer::Start(std::move(job), session_.get(), std::move(base), &errors_);
      return transfer_->failedToStart() ? E_FAIL : S_OK;
    });
  }

  HRESULT EndTransfer(bool download) {
    if (!transfer_) return S_FALSE;
    if (transfer_->download() != download) return E_UNEXPECTED;
    transfer_->Join();
    NoteAuthentication(transfer_->url(), transfer_->result());
    lastOutcome_ = TransferOutcome::Of(*transfer_);
    lastBytesDone_ = transfer_->bytesDone();
    transfer_.reset();
    return lastOutcome_.kind == TransferOutcome::Kind::kFinished ? S_OK : E_FAIL;
  }

  const HttpSettings settings_;
  std::unique_ptr<void, InternetCloser> session_;
  std::string userName_;
  SecretText password_;
  // Origins that took the credentials (true: by Basic, so they go up front).
  std::map<std::string, bool> origins_;
  ErrorQueue errors_;
  std::unique_ptr<Transfer> transfer_;
  TransferOutcome lastOutcome_;
  std::int64_t lastBytesDone_ = 0;
};

HRESULT WinHttpTransferClient::Request(BSTR url, BSTR* answer) {
  if (answer == nullptr) return E_POINTER;
  *answer = nullptr;
  return CatchAtBoundary([&] {
    std::string text = Utf8FromBstr(url);
    PageBody body(settings_.maxAnswerBytes);
    std::atomic<std::int64_t> bytes{0};
    std::atomic<HINTERNET> current{nullptr};
    ExchangeResult result;
    if (session_) {
      result = RunExchange(session_.get(), RequestTo(text, static_cast<DWORD>(
                                                               settings_.requestTimeoutSeconds)),
                           &body, &bytes, &current);
    } else {
      result.error = GetLastError();
    }
    NoteAuthentication(text, result);
    if (body.answer.overLimit() || result.error != 0 || result.status >= 400) {
      TransferError error =
          body.answer.overLimit()
              ? TransferError{12152, DescribeAnswerOverLimit(text, settings_.maxAnswerBytes)}
              : ErrorOf(result.error, result.status, text);
      if (!transfer_) lastOutcome_ = {TransferOutcome::Kind::kFailed, error.number};
      errors_.Push(std::move(error));
      return E_FAIL;
    }
    if (!transfer_) lastOutcome_ = {TransferOutcome::Kind::kFinished, 0};
    bool failed = false;
    *answer = body.answer.Finish(&failed);
    return failed ? E_OUTOFMEMORY : S_OK;
  });
}

}  // namespace

HRESULT CreateWinHttpTransferClient(const HttpSettings& settings, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  return CatchAtBoundary([&] {
    auto* client = new WinHttpTransferClient(settings);
    HRESULT hr = client->QueryInterface(riid, object);
    client->Release();
    return hr;
  });
}

}  // namespace dovetail
