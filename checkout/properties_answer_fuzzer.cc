// Fuzz target: any answer of the property page is read into the property map
// without a crash, and the map is walked to its end.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "checkout/server_properties.h"
#include "testing/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dovetail;
  static FuzzSession fuzz;
  fuzz.AnswerEveryRequestWith(std::string_view(reinterpret_cast<const char*>(data), size));
  SessionState& s = fuzz.session();
  if (FAILED(QueryProperties(s, "/srv/docs/a.prt"))) return 0;
  for (std::size_t i = 0; i <= s.propertyMap.size(); ++i) {
    UniqueVariant name, value;
    if (NextProperty(s, name.get(), value.get()) != S_OK) break;
  }
  UniqueVariant rev;
  PropertyByName(s, "Rev", rev.get());
  return 0;
}
