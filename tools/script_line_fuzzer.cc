// Fuzz target: any line either is refused with a reason or parses into a
// call whose echo never shows the argument of SetPassword.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/ascii.h"
#include "tools/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::optional<dovetail::ScriptCall> call = dovetail::ParseScriptLine(line, &error);
  if (!call) return 0;
  if (!error.empty()) std::abort();
  if (dovetail::EqualsIgnoringAsciiCase(call->method, "SetPassword")) {
    std::size_t space = call->echo.find(' ');
    if (space == std::string::npos) return 0;
    for (char c : call->echo.substr(space + 1)) {
      if (c != ' ' && c != '"' && c != '*') std::abort();
    }
  }
  return 0;
}
