// Request targets as a client may send them: split into a path and query
// parameters, every escape decoded, without reading past the target.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http_server/request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view target(reinterpret_cast<const char*>(data), size);
  std::string path;
  std::vector<std::pair<std::string, std::string>> params;
  dovetail::http_server::SplitTarget(target, &path, &params);
  // Decoding only ever shortens: three bytes become one.
  std::size_t decoded = path.size();
  for (const auto& [name, value] : params) decoded += name.size() + value.size();
  if (decoded > size) std::abort();
  return 0;
}
