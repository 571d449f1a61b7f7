// Fuzz target: the answers of the file-status page (checksum or "size,date")
// and the names and vault paths that related-file and links answers hand in.
// Whatever the bytes, nothing crashes, and what is accepted keeps its promise:
// a safe local name holds no separator, control byte or parent step; a plain
// vault path starts with "/" and steps nowhere else; a size is never negative.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "checkout/change_detection.h"
#include "checkout/download_engine.h"
#include "checkout/file_status_answer.h"
#include "checkout/related_files.h"
#include "core/vault_path.h"
#include "workspace/local_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dovetail;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ServerFileState state = ParseServerFileState(text);
  if (state.size < 0) std::abort();
  AnswerMatchesChecksum(std::string(text), 0x1234ABCDu);
  if (IsSafeLocalName(text)) {
    for (char c : text) {
      if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) std::abort();
    }
    if (text.empty() || text == "." || text == "..") std::abort();
  }
  if (IsPlainVaultPath(text)) {
    if (text.empty() || text.front() != '/') std::abort();
    if (text.find("/../") != std::string_view::npos || text.ends_with("/..")) std::abort();
  }
  EncodeDownloadPath(text);
  return 0;
}
