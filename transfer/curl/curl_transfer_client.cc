/*
 * Answers page requests on the calling thread over one kept curl handle and hands downloads and
 * uploads to a BackgroundTransfer, of which at most one is open. Both paths use the same
 * credentials, connection share and error queue. While transfer_ is set, status and byte count
 * come from it; EndTransfer and AbortTransfer leave its result in lastOutcome_ and lastBytesDone_
 * when they drop it. Each exchange of Request and each ended transfer is reported to
 * authenticated_, which decides whether later requests carry the credentials with their first try
 * and whether CredentialsFor lends them out.
 */
#include "transfer/curl/curl_transfer_client.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <string>

#include "platform/automation/com_object.h"
#include "platform/http/connection_share.h"
#include "platform/http/http_settings.h"
#include "platform/secret_text.h"
#include "transfer/curl/authenticated_origins.h"
#include "transfer/curl/background_transfer.h"
#include "transfer/curl/curl_exchange.h"
#include "transfer/curl/transfer_error.h"
#include "transfer/curl/transfer_worker.h"
#include "transfer/page_answer.h"
#include "transfer/transfer_client_object.h"

namespace dovetail {

namespace {

std::atomic<long> clientsAlive{0};

// The receive buffer of page requests (libcurl takes at most 512 KiB).
constexpr long kPageReceiveBufferBytes = 512 * 1024;

// The page's answer, fed from curl's body callbacks.
class PageBody final : public BodySink {
 public:
  explicit PageBody(std::int64_t limit) : answer(limit) {}

  bool Restart() override {
    answer.Restart();
    return true;
  }
  void HeadersEnded(std::int64_t contentLength) override { answer.Announce(contentLength); }
  // False from the answer aborts the exchange, which curl then reports as an error of its own;
  // Request therefore asks overLimit() before it looks at curl's code.
  bool Append(const char* data, std::size_t size) override {
    return answer.Append(std::string_view(data, size));
  }

  PageAnswer answer;
};

class CurlTransferClient final : public TransferClientObject<CurlTransferClient> {
 public:
  explicit CurlTransferClient(HttpSettings settings) : settings_(std::move(settings)) {
    ++clientsAlive;
    InitCurlOnce();
  }

  HRESULT CredentialsFor(BSTR url, BSTR* userName, BSTR* password) {
    if (userName == nullptr || password == nullptr) return E_POINTER;
    *userName = nullptr;
    *password = nullptr;
    return CatchAtBoundary([&] {
      if (userName_.empty() || !authenticated_.Contains(Utf8FromBstr(url))) return S_FALSE;
      *userName = BstrFromUtf8(userName_);
      *password = BstrFromUtf8(password_.text());
      // Both strings or neither: when one allocation failed, the other is freed and both slots go
      // back to null. SysFreeString ignores a null.
      if (*userName != nullptr && *password != nullptr) return S_OK;
      SysFreeString(*userName);
      SysFreeString(*password);
      *userName = *password = nullptr;
      return E_OUTOFMEMORY;
    });
  }

  // Methods that allocate run inside CatchAtBoundary: nothing they throw may
  // leave the library.
  HRESULT GetUserName(BSTR* userName) override {
    if (userName == nullptr) return E_POINTER;
    *userName = nullptr;
    return CatchAtBoundary([&] {
      *userName = BstrFromUtf8(userName_);
      return *userName == nullptr ? E_OUTOFMEMORY : S_OK;
    });
  }
  HRESULT SetUserName(BSTR userName) override {
    return CatchAtBoundary([&] {
      userName_ = Utf8FromBstr(userName);
      // The noted origins took the old name. Kept, they would get the new one unasked and
      // CredentialsFor would lend it out.
      authenticated_.Clear();
      return S_OK;
    });
  }
  HRESULT SetPassword(BSTR password) override {
    return CatchAtBoundary([&] {
      // The length comes from the BSTR itself, so a zero character inside the password does not
      // cut it short; a null BSTR is an empty password.
      password_.AssignUtf16(
          std::u16string_view(password, password == nullptr ? 0 : SysStringLen(password)));
      authenticated_.Clear();
      return S_OK;
    });
  }

  TransferOutcome CurrentOutcome() {
    return transfer_ ? TransferOutcome::Of(*transfer_) : lastOutcome_;
  }
  std::int64_t CurrentBytesDone() { return transfer_ ? transfer_->bytesDone() : lastBytesDone_; }

  HRESULT Request(BSTR url, BSTR* answer) override;

  HRESULT BeginDownload(BSTR url, BSTR localPath) override {
    return StartTransfer(BackgroundTransfer::Direction::kDownload, "GET", url, localPath);
  }
  HRESULT BeginDownloadInto(BSTR url, BSTR heldFile) {
    return StartTransfer(BackgroundTransfer::Direction::kDownload, "GET", url, heldFile, true);
  }
  HRESULT EndDownload() override { return EndTransfer(BackgroundTransfer::Direction::kDownload); }
  HRESULT SendFile(BSTR localPath, BSTR targetUrl) override {
    return StartTransfer(BackgroundTransfer::Direction::kUpload, "PUT", targetUrl, localPath);
  }
  HRESULT PostFile(BSTR localPath, BSTR targetUrl) override {
    return StartTransfer(BackgroundTransfer::Direction::kUpload, "POST", targetUrl, localPath);
  }
  HRESULT EndUpload() override { return EndTransfer(BackgroundTransfer::Direction::kUpload); }

  // Returns S_OK even when there is no size; the failure travels in the value. A file of
  // 2147942487 bytes (0x80070057) would read as that marker, so it counts as unusable too.
  HRESULT GetUploadSize(BSTR localPath, std::int32_t* size) override {
    if (size == nullptr) return E_POINTER;
    return CatchAtBoundary([&] {
      struct stat st;
      // A size the unsigned slot cannot hold, or one that reads as the marker
      // itself, has no usable value.
      bool usable = ::stat(Utf8FromBstr(localPath).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                    st.st_size <= kLargestCount &&
                    AsUnsignedCount(st.st_size) != static_cast<std::int32_t>(E_INVALIDARG);
      *size = usable ? AsUnsignedCount(st.st_size) : static_cast<std::int32_t>(E_INVALIDARG);
      return S_OK;
    });
  }
  HRESULT GetDownloadSize(std::int32_t* size) override {
    if (size == nullptr) return E_POINTER;
    *size = 0;
    if (!transfer_ || transfer_->direction() != BackgroundTransfer::Direction::kDownload ||
        transfer_->state() == BackgroundTransfer::State::kFailed) {
      return E_FAIL;
    }
    std::int64_t known = transfer_->downloadSize();
    // Both cases leave 0 in the slot. A length of 3 GiB still fits and reads as -1073741824 in the
    // signed slot.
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
    // Read before the reset, since CurrentBytesDone falls back to lastBytesDone_ once transfer_ is
    // gone.
    lastBytesDone_ = transfer_->bytesDone();
    transfer_.reset();
    lastOutcome_ = {TransferOutcome::Kind::kFailed, kTransferErrorConnectionAborted};
    return S_OK;
  }

  std::optional<TransferError> TakeOldestError() { return errors_.Pop(); }

 private:
  // The transfer was given errors_, share_ and worker_ and must end while they exist. The page
  // handle is closed here because pageErrorBuffer_, declared after it, would otherwise go first.
  ~CurlTransferClient() {
    transfer_.reset();
    pageHandle_.reset();
    --clientsAlive;
  }

  // The credentials for a request to `url`: with its first try where that
  // origin took them by Basic before, else only in answer to a challenge.
  Credentials CredentialsTo(const std::string& url) const {
    return {userName_, password_.text(), authenticated_.TakesBasic(url)};
  }

  HRESULT StartTransfer(BackgroundTransfer::Direction direction, const char* verb, BSTR url,
                        BSTR localPath, bool intoHeldFile = false) {
    return CatchAtBoundary([&] {
      // An open transfer is dropped first and leaves nothing in lastOutcome_: the new one takes
      // over the status. A start that fails stays in transfer_ as well, so GetStatus and the
      // matching End method can report it.
      transfer_.reset();
      BackgroundTransfer::Job job{direction, verb, Utf8FromBstr(url), Utf8FromBstr(localPath),
                                  intoHeldFile};
      // Must come before the move of job, whose url it reads.
      Credentials credentials = CredentialsTo(job.url);
      transfer_ = BackgroundTransfer::Start(std::move(job), settings_, credentials, &errors_,
                                            share_.handle(), &worker_);
      return transfer_->failedToStart() ? E_FAIL : S_OK;
    });
  }

  HRESULT EndTransfer(BackgroundTransfer::Direction direction) {
    if (!transfer_) return S_FALSE;
    if (transfer_->direction() != direction) return E_UNEXPECTED;
    // Results are final only after Join; they are copied out before the reset destroys their
    // owner.
    transfer_->Join();
    authenticated_.Note(transfer_->url(), transfer_->authentication());
    lastOutcome_ = TransferOutcome::Of(*transfer_);
    lastBytesDone_ = transfer_->bytesDone();
    transfer_.reset();
    return lastOutcome_.kind == TransferOutcome::Kind::kFinished ? S_OK : E_FAIL;
  }

  // A page request outside a transfer sets what GetStatus reports.
  void NoteRequestOutcome(const std::optional<TransferError>& error) {
    // While a transfer is open its own status counts; a request's error then shows only in the
    // queue and in the return value.
    if (transfer_) return;
    lastOutcome_ = error ? TransferOutcome{TransferOutcome::Kind::kFailed, error->number}
                         : TransferOutcome{TransferOutcome::Kind::kFinished, 0};
  }

  // Declared first: destroyed after every handle and transfer that uses them.
  ConnectionShare share_;
  TransferWorker worker_;
  const HttpSettings settings_;
  std::string userName_;
  SecretText password_;
  // Where the credentials were sent and taken; only these get them lent out.
  AuthenticatedOrigins authenticated_;
  ErrorQueue errors_;
  // Kept between requests so that their connections are reused.
  UniqueCurl pageHandle_;
  // curl keeps a pointer to it for the life of the handle, so it is a member and not a local of
  // Request.
  char pageErrorBuffer_[CURL_ERROR_SIZE];
  // The transfer between its start and its end.
  std::unique_ptr<BackgroundTransfer> transfer_;
  TransferOutcome lastOutcome_;
  std::int64_t lastBytesDone_ = 0;
};

HRESULT CurlTransferClient::Request(BSTR url, BSTR* answer) {
  if (answer == nullptr) return E_POINTER;
  *answer = nullptr;
  return CatchAtBoundary([&] {
    std::string text = Utf8FromBstr(url);
    if (!pageHandle_) {
      pageHandle_.reset(curl_easy_init());
    } else {
      // A reset drops the options but keeps live connections, so the next request to the same
      // server can skip the handshake. All options have to be set again below.
      curl_easy_reset(pageHandle_.get());
    }
    std::optional<TransferError> error;
    PageBody body(settings_.maxAnswerBytes);
    if (!pageHandle_) {
      error = ErrorFromSetUp(text);
    } else {
      CURL* handle = pageHandle_.get();
      ConfigureExchange(handle, text, settings_, CredentialsTo(text), pageErrorBuffer_,
                        share_.handle());
      curl_easy_setopt(handle, CURLOPT_TIMEOUT, settings_.requestTimeoutSeconds);
      // Large answers arrive in fewer, larger reads than the default 16 KiB.
      curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kPageReceiveBufferBytes);
      // router and body are locals that curl's callbacks write to; both live until
      // curl_easy_perform has returned.
      AnswerRouter router{handle, &body};
      RouteAnswers(&router);
      CURLcode code = curl_easy_perform(handle);
      error = body.answer.overLimit() ? ErrorFromAnswerOverLimit(text, settings_.maxAnswerBytes)
                             : ExchangeError(handle, code, pageErrorBuffer_, text);
      // Noted after failures too: a 401 to credentials sent up front makes authenticated_ forget
      // the origin.
      authenticated_.Note(text, AuthenticationOf(router, code));
    }
    // Reads the error's number, so it must run before the error is moved into the queue.
    NoteRequestOutcome(error);
    if (error) {
      errors_.Push(std::move(*error));
      return E_FAIL;
    }
    // A null answer is the normal result of an empty body, so running out of memory needs a flag
    // of its own.
    bool failed = false;
    *answer = body.answer.Finish(&failed);
    return failed ? E_OUTOFMEMORY : S_OK;
  });
}

}  // namespace

HRESULT CreateCurlTransferClient(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  return CatchAtBoundary([&] {
    auto* client = new CurlTransferClient(HttpSettings::FromEnvironment());
    HRESULT hr = client->QueryInterface(riid, object);
    // Drops the creating reference. After a successful QueryInterface the caller's remains; with
    // an unknown riid this destroys the client.
    client->Release();
    return hr;
  });
}

long CurlTransferClientsAlive() { return clientsAlive.load(); }

}  // namespace dovetail
