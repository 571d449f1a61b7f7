// A progress object for tests, built as a class library of its own so that
// the component creates it through the classes root as it would any window.
// It records every call it receives, with its arguments and their types, in a
// log the test reads through RecordedProgressLog().
#include <mutex>
#include <string>
#include <vector>

#include "platform/automation/com_object.h"
#include "platform/ui/progress_object.h"
#include "testing/recording_progress.h"

namespace dovetail {
namespace {

std::mutex logMutex;
std::vector<std::string> log;

std::string MethodName(DISPID id) {
  switch (id) {
    case 5: return "OpenProgress";
    case 3: return "SetProgressText";
    case 6: return "SetProgressPercent";
    case 2: return "CloseProgress";
    default: return "Invoke" + std::to_string(id);
  }
}

std::string DescribeArgument(const VARIANT& v) {
  switch (v.vt) {
    case VT_I4: return "i4:" + std::to_string(v.lVal);
    case VT_R8: {
      std::string text = std::to_string(v.dblVal);
      text.erase(text.find_last_not_of('0') + 1);
      if (text.back() == '.') text.pop_back();
      return "r8:" + text;
    }
    case VT_BSTR: return "bstr:\"" + Utf8FromBstr(v.bstrVal) + "\"";
    default: return "vt" + std::to_string(v.vt);
  }
}

class RecordingProgress final : public ProgressObject {
 protected:
  HRESULT Call(DISPID id, const std::vector<VARIANT>& args) override {
    std::string call = MethodName(id) + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
      call += (i > 0 ? ", " : "") + DescribeArgument(args[i]);
    }
    call += ")";
    std::lock_guard<std::mutex> lock(logMutex);
    log.push_back(std::move(call));
    return S_OK;
  }
};

StaticClassFactory factory(&CreateAndQuery<RecordingProgress>);

}  // namespace
}  // namespace dovetail

DOVETAIL_EXPORT_CLASS_OBJECT(factory, CLSID_RecordingProgress)

// Hands out the calls recorded so far and forgets them.
extern "C" __attribute__((visibility("default"))) void DovetailTakeRecordedProgress(
    std::vector<std::string>* calls) {
  std::lock_guard<std::mutex> lock(dovetail::logMutex);
  calls->swap(dovetail::log);
  dovetail::log.clear();
}
