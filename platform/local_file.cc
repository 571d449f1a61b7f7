// What the file backends share: reading a file in parts on several threads.
#include "platform/local_file.h"

#include <algorithm>
#include <ctime>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/internal/positional_file.h"

namespace dovetail {

namespace {

using Consumer = std::function<void(const unsigned char*, std::size_t)>;

// Small enough to stay in the processor's cache between the copy out of the
// page cache and the consumer's pass over it. (A mapped file would fault the
// whole process when another program truncates it meanwhile.)
constexpr std::size_t kReadBlockBytes = 256 * 1024;

// Reads [begin, end) of `file` (to the end of the file when `toEnd`) in blocks.
int ReadRange(const PositionalFile& file, std::int64_t begin, std::int64_t end, bool toEnd,
              const Consumer& consume) {
  std::vector<unsigned char> block(kReadBlockBytes);
  for (std::int64_t at = begin; toEnd || at < end;) {
    std::size_t want = block.size();
    if (!toEnd) want = static_cast<std::size_t>(std::min<std::int64_t>(end - at, want));
    std::int64_t n = file.ReadAt(block.data(), want, at);
    if (n < 0) return static_cast<int>(-n);
    if (n == 0) return 0;
    consume(block.data(), static_cast<std::size_t>(n));
    at += n;
  }
  return 0;
}

}  // namespace

int ReadFileInParts(const std::string& path, std::int64_t minimumPartBytes, int maximumParts,
                    const PartConsumer& consume) {
  PositionalFile file;
  if (int error = file.Open(path); error != 0) return error;
  int parts = 1;
  std::int64_t size = file.RegularSize();
  if (size >= 0) {
    std::int64_t fit = minimumPartBytes > 0 ? size / minimumPartBytes : 1;
    parts = static_cast<int>(std::clamp<std::int64_t>(fit, 1, std::max(maximumParts, 1)));
  } else {
    size = 0;
  }
  std::vector<int> errors(static_cast<std::size_t>(parts), 0);
  auto readPart = [&](int part) {
    std::int64_t begin = size / parts * part;
    std::int64_t end = part + 1 == parts ? size : size / parts * (part + 1);
    errors[static_cast<std::size_t>(part)] =
        ReadRange(file, begin, end, part + 1 == parts,
                  [&](const unsigned char* data, std::size_t n) { consume(part, data, n); });
  };
  std::vector<std::thread> readers;
  try {
    for (int part = 1; part < parts; ++part) readers.emplace_back(readPart, part);
  } catch (const std::system_error&) {
    // Fewer threads than parts: the caller's thread reads the rest.
    for (int part = static_cast<int>(readers.size()) + 1; part < parts; ++part) readPart(part);
  }
  readPart(0);
  for (std::thread& reader : readers) reader.join();
  for (int error : errors) {
    if (error != 0) return error;
  }
  return 0;
}

std::int64_t WallClockSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace dovetail
