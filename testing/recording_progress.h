// The recording progress object (testing/recording_progress_library.cc):
// registered as the progress window of a test's registry store, it lists
// every call the component makes on its window.
//
//   RecordedProgress progress(session().host.registry);
//   ... run a transfer with progress ...
//   EXPECT_THAT(progress.Take(), ElementsAre("OpenProgress(i4:0, ...)", ...));
#ifndef DOVETAIL_TESTING_RECORDING_PROGRESS_H_
#define DOVETAIL_TESTING_RECORDING_PROGRESS_H_

#include <dlfcn.h>

#include <string>
#include <vector>

#include "platform/automation/guid.h"
#include "platform/registry/registry.h"

namespace dovetail {

// {CC2C1D94-A815-40F0-95B5-7FB1474FBA33}
constexpr CLSID CLSID_RecordingProgress = {
    0xCC2C1D94, 0xA815, 0x40F0, {0x95, 0xB5, 0x7F, 0xB1, 0x47, 0x4F, 0xBA, 0x33}};

#ifdef DOVETAIL_RECORDING_PROGRESS_LIBRARY
class RecordedProgress {
 public:
  // Registers the recorder under the progress window's ProgID in `registry`
  // and forgets what earlier tests recorded.
  explicit RecordedProgress(const Registry& registry) {
    std::string clsid = FormatGuid(CLSID_RecordingProgress);
    registry.WriteText(HKEY_CLASSES_ROOT, "XAviPlayer.XAviPlayer.1\\CLSID", "", clsid);
    registry.WriteText(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32", "",
                       DOVETAIL_RECORDING_PROGRESS_LIBRARY);
    handle_ = dlopen(DOVETAIL_RECORDING_PROGRESS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    take_ = handle_ == nullptr ? nullptr
                               : reinterpret_cast<void (*)(std::vector<std::string>*)>(
                                     dlsym(handle_, "DovetailTakeRecordedProgress"));
    Take();
  }
  ~RecordedProgress() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  RecordedProgress(const RecordedProgress&) = delete;
  RecordedProgress& operator=(const RecordedProgress&) = delete;

  // The calls recorded since the last Take, oldest first.
  std::vector<std::string> Take() {
    std::vector<std::string> calls;
    if (take_ != nullptr) take_(&calls);
    return calls;
  }

 private:
  void* handle_ = nullptr;
  void (*take_)(std::vector<std::string>*) = nullptr;
};
#endif

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_RECORDING_PROGRESS_H_
