// Fuzz target: any answer of the links page is read into the map of linked
// files without a crash, and every path it names either derives a local path
// that stays a plain path (no "." or ".." step, no control byte) or is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "checkout/linked_files.h"
#include "core/vault_path.h"
#include "testing/fuzz_session.h"
#include "workspace/local_path.h"

namespace {

bool IsPlainLocalPath(std::string_view path) {
  for (unsigned char c : path) {
    if (c < 0x20) return false;
  }
  std::string padded = std::string(path) + "/";
  return padded.find("/../") == std::string::npos && padded.find("/./") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dovetail;
  static FuzzSession fuzz;
  fuzz.AnswerEveryRequestWith(std::string_view(reinterpret_cast<const char*>(data), size));
  SessionState& s = fuzz.session();
  LinkMap links;
  if (FAILED(FetchLinkedFiles(s, LocateFile(s, "/srv/docs/", "asm1.asm"), &links))) return 0;
  for (const auto& [guid, serverPath] : links) {
    FolderAndName file = SplitAtLastSlash(serverPath);
    std::string localPath;
    if (DeriveLocalPath(s, file.folder, file.name, false, &localPath) == S_OK &&
        !IsPlainLocalPath(localPath)) {
      std::abort();
    }
  }
  return 0;
}
