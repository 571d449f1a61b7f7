/*
 * Polls a started transfer until it finishes, fails or stalls for good. RunTimedTransfer refuses a
 * second wait, then has a TimedTransfer loop: read the byte count, test an upload for a stall, ask
 * for the status, show figures, pump messages, wait. TransferScope holds s.busy throughout,
 * because a pumped message may call back into the session and must meet that refusal. Stalled and
 * failed uploads share one restart.
 */
#include "core/timed_transfer.h"

#include <memory>

#include "core/progress_window.h"
#include "core/session_errors.h"
#include "core/transfer_component.h"

namespace dovetail {

namespace {

// Two digits, as a time span prints its fields.
std::string TwoDigits(std::int64_t value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

// Shows the two largest units that apply and drops the rest: 3725 seconds gives "01 hours and 02
// minutes", 125 gives "02 minutes and 05 seconds".
std::string RemainingTimeText(std::int64_t seconds) {
  std::int64_t hours = seconds / 3600 % 24;  // the hours of the day, as a span shows them
  std::int64_t minutes = seconds / 60 % 60;
  std::int64_t secs = seconds % 60;
  if (hours > 0) return TwoDigits(hours) + " hours and " + TwoDigits(minutes) + " minutes";
  if (minutes > 0) return TwoDigits(minutes) + " minutes and " + TwoDigits(secs) + " seconds";
  return TwoDigits(secs) + " seconds";
}

// An empty file counts as complete, avoiding a division by zero. The floor of 1 keeps
// ComputeProgress from dividing by zero before the first byte.
double PercentOf(std::int64_t done, std::int64_t totalBytes) {
  double percent = totalBytes > 0 ? static_cast<double>(done) / static_cast<double>(totalBytes) * 100
                                  : 100.0;
  return percent < 1.0 ? 1.0 : percent;
}

// Clears the busy flag, shows the wait cursor again and closes the window on
// every way out of the wait, exceptions included.
class TransferScope {
 public:
  explicit TransferScope(SessionState& s) : s_(s) { s_.busy = true; }
  ~TransferScope() {
    // Closed before the pump, so messages from the closing window are handled here. Busy falls
    // last, so those messages cannot start another timed transfer.
    window.reset();
    s_.host.ui->PumpMessages();
    s_.busy = false;
  }
  TransferScope(const TransferScope&) = delete;
  TransferScope& operator=(const TransferScope&) = delete;

  std::unique_ptr<ProgressWindow> window;

 private:
  SessionState& s_;
};

class TimedTransfer {
 public:
  TimedTransfer(SessionState& s, TransferDirection direction, std::int64_t totalBytes,
                const ServerRequest& request, const std::string& verb)
      : s_(s), direction_(direction), totalBytes_(totalBytes), request_(request), verb_(verb),
        client_(ComPtr<TransferClient>::Retain(s.transferClient.get())),
        start_(s.host.clock->NowMicros()), lastMove_(start_) {}

  HRESULT Run(const std::string& title, bool showProgress) {
    if (!client_) return E_FAIL;
    TransferScope scope(s_);
    if (showProgress) scope.window = ProgressWindow::Create(s_.host.registry);
    window_ = scope.window.get();
    if (window_ != nullptr) window_->Open(title);
    for (;;) {
      std::int32_t count = 0;
      HRESULT read = client_->GetBytesDone(&count);
      if (FAILED(read)) {
        PullTransferErrors(s_);
        return E_FAIL;
      }
      // Read as unsigned, so counts from 2 GiB to just under 4 GiB stay positive: -2147483648
      // becomes 2147483648.
      std::int64_t done = static_cast<std::uint32_t>(count);
      bool unchanged = done == previous_;
      bool restarted = false;
      std::int64_t now = s_.host.clock->NowMicros();
      if (direction_ == TransferDirection::kUpload && !unchanged) lastMove_ = now;
      // The time counts from the last change, or from the start or restart if nothing has moved
      // since.
      if (direction_ == TransferDirection::kUpload && unchanged &&
          now - lastMove_ >= kUploadStallMicros) {
        if (restartsLeft_ == 0) {
          LogError(read, "This Upload has Timed out: " + UploadName());
          return E_FAIL;
        }
        LogError(read, "Upload has timed out.  Attempting to upload the file " + UploadName() +
                           ".  Trying again with same connection.");
        if (FAILED(Restart())) return E_FAIL;
        restarted = true;
      }
      // While the count still climbs below the total, the status is not asked for. After a
      // restart, done belongs to the abandoned attempt and must not be judged.
      if (!restarted && (unchanged || done >= totalBytes_)) {
        HRESULT status = CheckTransferStatus(s_);
        // A finished status is enough for a download, but an upload must also have sent all its
        // bytes. At 600 of 1000 with status 1 the loop goes on, and if the count stays there the
        // stall watch takes over.
        if (status == 1 && (direction_ == TransferDirection::kDownload || done >= totalBytes_)) {
          ShowProgress(done);
          if (window_ != nullptr) window_->Close();
          return S_OK;
        }
        if (FAILED(status)) {
          if (direction_ == TransferDirection::kDownload) return E_FAIL;
          if (restartsLeft_ == 0) {
            LogError(status, "An error occurred trying to upload the file: " + UploadName());
            return E_FAIL;
          }
          LogError(status, "An error occured while uploading the file: " + UploadName() +
                               ".  Trying again with same connection.");
          if (FAILED(Restart())) return E_FAIL;
          restarted = true;
        }
      }
      // A restarted upload is judged from its first byte on.
      previous_ = restarted ? 0 : done;
      ShowProgress(done);
      PumpMessages();
      WaitForTransferChange(s_, kTransferCycleMillis);
    }
  }

 private:
  // Runs the host's waiting messages; the wait cursor is shown again
  // afterwards, also when a message throws.
  void PumpMessages() {
    struct CursorShownAgain {
      UserInterface* ui;
      ~CursorShownAgain() { ui->ShowWaitCursor(true); }
    } again{s_.host.ui};
    s_.host.ui->ShowWaitCursor(false);
    s_.host.ui->PumpMessages();
  }

  std::string UploadName() const { return request_.vaultFolderPath + request_.fileName; }

  // The stall clock is reset after StartTransfer returns, so time spent starting does not count as
  // a stall. start_ stays, so the rate and remaining time span both attempts.
  HRESULT Restart() {
    --restartsLeft_;
    if (window_ != nullptr) window_->Open("Retrying to Upload File...");
    HRESULT hr = StartTransfer(s_, request_, verb_);
    lastMove_ = s_.host.clock->NowMicros();
    return hr;
  }

  void ShowProgress(std::int64_t done) {
    ProgressFigures figures =
        ComputeProgress(done, totalBytes_, s_.host.clock->NowMicros() - start_);
    s_.host.ui->ShowTransferProgress(
        {done, totalBytes_, figures.percent, figures.bytesPerSecond, figures.secondsLeft});
    if (window_ == nullptr) return;
    window_->SetText(figures.text);
    window_->SetPercent(static_cast<double>(figures.percent));
  }

  SessionState& s_;
  const TransferDirection direction_;
  const std::int64_t totalBytes_;
  const ServerRequest& request_;
  const std::string& verb_;
  // Held so that a call made while messages are pumped cannot free it.
  ComPtr<TransferClient> client_;
  ProgressWindow* window_ = nullptr;
  // Must be declared before lastMove_, whose initializer reads it.
  const std::int64_t start_;
  std::int64_t lastMove_;
  std::int64_t previous_ = 0;
  int restartsLeft_ = 1;
};

}  // namespace

// With 512000 of 1024000 bytes after 10 seconds: 50 percent, 50 KB/sec, and 10 * 100 / 50 - 10 =
// 10 seconds remaining.
ProgressFigures ComputeProgress(std::int64_t done, std::int64_t totalBytes,
                                std::int64_t elapsedMicros) {
  double percent = PercentOf(done, totalBytes);
  auto pct = static_cast<std::int64_t>(percent);
  // The small addition lifts a time just short of a full second: 1999995 microseconds count as 2
  // seconds, not 1.
  auto secs = static_cast<std::int64_t>(static_cast<double>(elapsedMicros) / 1e6 +
                                        5.787037037037037e-06);
  // At least 1, since both rates divide by it.
  if (secs <= 0) secs = 1;
  std::int64_t remaining = static_cast<std::int64_t>(static_cast<double>(secs) * 100 / percent) - secs;
  std::int64_t rate = done / (secs * 1024);
  std::string text = "Percent Complete: " + std::to_string(pct) + "% \n" + std::to_string(rate) +
                     " KB/sec";
  if (remaining > 0) text += " - " + RemainingTimeText(remaining) + " remaining";
  return {pct, std::move(text), done / secs, remaining > 0 ? remaining : 0};
}

void WaitForTransferChange(SessionState& s, std::int32_t millis) {
  Clock* clock = s.host.clock;
  std::int64_t start = clock->NowMicros();
  if (s.transferClient && s.transferClient->WaitForChange(millis) == S_OK) return;
  // Sleeps off what the client left of the wait: if it returns after 100 of 500 ms without a
  // change, 400000 microseconds remain.
  std::int64_t left = std::int64_t{millis} * 1000 - (clock->NowMicros() - start);
  if (left > 0) clock->SleepForMicros(left);
}

HRESULT RunTimedTransfer(SessionState& s, TransferDirection direction, bool showProgress,
                         std::int64_t totalBytes, const ServerRequest& request,
                         const std::string& verb, const std::string& displayName) {
  if (s.busy) return E_FAIL;
  std::string title = (direction == TransferDirection::kDownload ? "Downloading File "
                                                                 : "Uploading File ") +
                      displayName + "...";
  return TimedTransfer(s, direction, totalBytes, request, verb).Run(title, showProgress);
}

}  // namespace dovetail
