// Fuzz target: any vault path splits, locates and encodes without a crash;
// the encoded form of a query value holds no "&" or "#" that would end it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/vault_path.h"
#include "testing/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static dovetail::FuzzSession fuzz;
  const dovetail::SessionState& s = fuzz.session();
  const std::string input(reinterpret_cast<const char*>(data), size);

  std::string path = input, server, codeDir, method;
  dovetail::SplitServerPath(s, path, server, codeDir);
  dovetail::LookupUploadMethod(s, input, method);
  dovetail::Locate(s, input);
  dovetail::SplitAtLastSlash(input);
  dovetail::ForwardSlashes(input);
  std::string encoded = dovetail::EncodeQueryValue(input);
  if (encoded.find_first_of("&#") != std::string::npos) std::abort();
  return 0;
}
