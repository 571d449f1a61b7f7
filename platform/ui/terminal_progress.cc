/*
 * Draws a progress window as text that is redrawn in place with escape sequences. Calls arrive
 * through Invoke and are sorted by identifier in Call; a new text is only stored, and appears with
 * the next percent update. The count of lines last drawn links one frame to the next, and opening
 * or closing resets it so that earlier output is not overwritten.
 */
#include "platform/ui/terminal_progress.h"

#include <unistd.h>

#include <algorithm>
#include <new>
#include <string>

#include "platform/ui/progress_object.h"

namespace dovetail {

namespace {

constexpr int kBarWidth = 40;

class TerminalProgress final : public ProgressObject {
 public:
  explicit TerminalProgress(int fd) : fd_(fd), terminal_(::isatty(fd) == 1) {}

 protected:
  HRESULT Call(DISPID id, const std::vector<VARIANT>& args) override {
    switch (id) {
      case 5:  // OpenProgress: the title is the fourth argument
        if (args.size() > 3 && args[3].vt == VT_BSTR) Open(Utf8FromBstr(args[3].bstrVal));
        return S_OK;
      case 3:  // SetProgressText
        if (!args.empty() && args[0].vt == VT_BSTR) text_ = Utf8FromBstr(args[0].bstrVal);
        return S_OK;
      case 6:  // SetProgressPercent
        if (!args.empty() && args[0].vt == VT_R8) Draw(args[0].dblVal);
        return S_OK;
      case 2:  // CloseProgress
        linesDrawn_ = 0;
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  void Open(const std::string& title) {
    linesDrawn_ = 0;
    Write(title + "\n");
  }

  void Draw(double percent) {
    // Clamping keeps both string lengths below from going negative; 50 percent gives 50 * 40 / 100
    // = 20 filled cells.
    int filled = static_cast<int>(std::clamp(percent, 0.0, 100.0) * kBarWidth / 100);
    std::string frame;
    // Back to the first line of the previous frame, which is then cleared.
    if (linesDrawn_ > 0) frame += "\033[" + std::to_string(linesDrawn_) + "F";
    frame += "\033[J[" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') + "]\n";
    frame += text_ + "\n";
    // Line feeds inside the text count too: the bar plus a two-line text makes 3, so the next
    // frame moves up 3 lines.
    linesDrawn_ = static_cast<int>(std::count(frame.begin(), frame.end(), '\n'));
    Write(frame);
  }

  void Write(const std::string& data) {
    if (!terminal_) return;
    const char* p = data.data();
    std::size_t left = data.size();
    // write may take only part of the data, so the loop goes on from where it stopped.
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n <= 0) return;  // progress is never worth a failure
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  const int fd_;
  const bool terminal_;
  std::string text_;
  int linesDrawn_ = 0;
};

}  // namespace

HRESULT CreateTerminalProgress(int fd, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  auto* progress = new (std::nothrow) TerminalProgress(fd);
  if (progress == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = progress->QueryInterface(riid, object);
  // Drops the creating reference: after a successful query the caller's remains, after a failed
  // one the object is freed.
  progress->Release();
  return hr;
}

}  // namespace dovetail
