// Fuzz target: any URL is escaped for the wire and stripped of credentials
// without a crash; the wire form holds no space, control byte below it or
// byte above 0x7F.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  for (unsigned char c : dovetail::EscapeUrlForWire(url)) {
    if (c <= 0x20 || c > 0x7F) std::abort();
  }
  dovetail::UrlWithoutCredentials(url);
  return 0;
}
