// Waiting for a running upload or download on the caller's thread: the
// progress window, the stall watch with its one restart, and the messages of
// the host pumped between looks at the transfer.
#ifndef DOVETAIL_CORE_TIMED_TRANSFER_H_
#define DOVETAIL_CORE_TIMED_TRANSFER_H_

#include <cstdint>
#include <string>

#include "core/request_layer.h"
#include "core/session_state.h"

namespace dovetail {

enum class TransferDirection { kUpload, kDownload };

// The longest wait between two looks at a running transfer.
constexpr std::int32_t kTransferCycleMillis = 500;
// An upload that sends no new byte for this long has stalled.
constexpr std::int64_t kUploadStallMicros = 10'000'000;

// Waits for the transfer the caller started on s.transferClient (the caller
// also ends it). S_OK when it finished; E_FAIL when it failed (the client's
// errors recorded, or the log entries of a stalled or failed upload written)
// or when another timed transfer runs (nothing recorded, nothing shown).
// `totalBytes` is the expected size (0 for an empty file); `request` and
// `verb` restart a stalled or failed upload once (empty for a download); the
// window, when `showProgress`, is titled with `displayName`. s.busy is set
// for the whole wait and cleared on every way out; the client is held alive.
HRESULT RunTimedTransfer(SessionState& s, TransferDirection direction, bool showProgress,
                         std::int64_t totalBytes, const ServerRequest& request,
                         const std::string& verb, const std::string& displayName);

// Waits up to `millis` for the running transfer to move. When it does not
// move, the wait lasts `millis` on the session clock, whatever the client did.
void WaitForTransferChange(SessionState& s, std::int32_t millis);

// What the window shows for `done` of `totalBytes` after `elapsedMicros`:
// the whole percent (at least 1) and the text with rate and time remaining.
struct ProgressFigures {
  std::int64_t percent;
  std::string text;
  std::int64_t bytesPerSecond;
  std::int64_t secondsLeft;
};
ProgressFigures ComputeProgress(std::int64_t done, std::int64_t totalBytes,
                                std::int64_t elapsedMicros);

}  // namespace dovetail

#endif  // DOVETAIL_CORE_TIMED_TRANSFER_H_
