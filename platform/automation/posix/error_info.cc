// The calling thread's error information, kept by the runtime itself.
#include "platform/automation/error_info.h"

namespace dovetail {

namespace {

struct ThreadErrorInfo {
  // Tells published information with empty texts from none at all.
  bool set = false;
  std::string source;
  std::string description;
};

// One per thread, so a failure on one thread is not seen by calls on another.
thread_local ThreadErrorInfo errorInfo;

}  // namespace

void PublishErrorInfo(std::string_view source, std::string_view description) {
  errorInfo = {true, std::string(source), std::string(description)};
}

void ClearErrorInfo() { errorInfo = {}; }

bool TakeErrorInfo(std::string* source, std::string* description) {
  if (!errorInfo.set) return false;
  *source = std::move(errorInfo.source);
  *description = std::move(errorInfo.description);
  // The strings were moved from and `set` is still true; the reset makes a second take return
  // false.
  errorInfo = {};
  return true;
}

}  // namespace dovetail
