// Fuzz target: any configuration answer is read without a crash, and every
// server record is filed under its lower-cased name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/connection.h"
#include "platform/ascii.h"
#include "testing/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static dovetail::FuzzSession fuzz;
  dovetail::SessionState& s = fuzz.session();
  s.serverMap.clear();
  dovetail::ReadConfiguration(s, std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& [key, record] : s.serverMap) {
    if (key != dovetail::AsciiLower(record.name)) std::abort();
  }
  return 0;
}
