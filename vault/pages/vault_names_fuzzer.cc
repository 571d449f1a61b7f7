// Paths, names and numbers as a request may carry them: every folder path the
// splitter accepts holds only allowed names and survives a join and a second
// split unchanged; a new name is always an allowed one; a name split at its
// suffix mark joins back to itself; a number reads back as it prints.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/pages/vault_names.h"

using namespace dovetail::vault;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (std::optional<std::vector<std::string>> names = SplitFolderPath(text)) {
    for (const std::string& name : *names) {
      if (!IsAllowedName(name)) std::abort();
    }
    std::optional<std::vector<std::string>> again = SplitFolderPath(JoinFolderPath(*names));
    if (!again || *again != *names) std::abort();
  }

  if (IsNewName(text) && !IsAllowedName(text)) std::abort();

  NameParts parts = SplitSuffix(text);
  if (parts.base + parts.suffix != text) std::abort();
  if (std::optional<int> revision = StoredCopyRevision(parts.suffix)) {
    if (parts.suffix.compare(0, kSuffixMark.size(), kSuffixMark) != 0) std::abort();
  }

  if (std::optional<int> number = ParseInteger(text)) {
    if (ParseInteger(std::to_string(*number)) != number) std::abort();
  }
  return 0;
}
