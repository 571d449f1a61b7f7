// Fuzz target: any text either fails to parse or parses into a tree that
// formats and parses back to the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/registry/reg_file.h"

namespace {

// Parsed trees are at most kMaxKeyDepth deep, so the recursion is bounded.
bool SameTree(const dovetail::RegKey& a, const dovetail::RegKey& b) {
  if (a.name() != b.name() || a.values().size() != b.values().size() ||
      a.subkeys().size() != b.subkeys().size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.values().size(); ++i) {
    const dovetail::RegValue& x = a.values()[i];
    const dovetail::RegValue& y = b.values()[i];
    if (x.name != y.name || x.isDword != y.isDword || x.text != y.text || x.dword != y.dword) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.subkeys().size(); ++i) {
    if (!SameTree(*a.subkeys()[i], *b.subkeys()[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  dovetail::RegKey tree(""), again("");
  std::string error;
  if (!dovetail::ParseRegFile(text, "HKEY_CURRENT_USER", &tree, &error)) return 0;
  std::string formatted = dovetail::FormatRegFile(tree, "HKEY_CURRENT_USER");
  if (!dovetail::ParseRegFile(formatted, "HKEY_CURRENT_USER", &again, &error) ||
      !SameTree(tree, again)) {
    std::abort();
  }
  return 0;
}
