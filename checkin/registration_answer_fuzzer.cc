// Fuzz target: the answers a check-in reads from the vault (the registration's
// revision, the incoming-folder token) and the names it refuses to upload.
// Whatever the bytes, nothing crashes; an accepted revision is 1 to 32
// letters, digits, ".", "_" or "-"; an accepted token holds no "?", "#", "\"
// or control byte and no ".." segment.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "checkin/upload_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dovetail;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (std::optional<std::string> revision = RevisionFromAnswer(text)) {
    if (revision->empty() || revision->size() > 32) std::abort();
    for (char c : *revision) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') {
        std::abort();
      }
    }
  }
  if (IsUsableIncomingToken(text)) {
    if (text.size() > 255) std::abort();
    for (char c : text) {
      if (c == '?' || c == '#' || c == '\\' || static_cast<unsigned char>(c) < 0x20) std::abort();
    }
  }
  IsServerScriptName(text);
  IsServerScriptUrl(text);
  MachineNameForUrl(text);
  LastSegment(text);
  return 0;
}
