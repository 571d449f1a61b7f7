/*
 * Checks request text in layers: Utf8Length validates one sequence, IsPlainText steps through a
 * text by the lengths it returns, and IsAllowedName and IsNewName add narrower rules on top.
 * SplitFolderPath puts each non-empty name through IsAllowedName, so JoinFolderPath can add
 * slashes without escaping. The functions share no state and report a refusal as false or nullopt.
 */
#include "vault/pages/vault_names.h"

#include <charconv>

#include "platform/ascii.h"

namespace dovetail::vault {
namespace {

constexpr std::size_t kMaxNameBytes = 255;

// Length of the UTF-8 sequence starting at text[i]; 0 when it is not valid.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is 14, so 3.
  // A stray continuation byte such as 0x80 matches no case and gives 0.
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                     : (lead >> 3) == 30 ? 4 : 0;
  // Must come before the reads of byte(i + k) below, which would otherwise run past the end of a
  // cut-off sequence.
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  if (length == 2 && lead < 0xC2) return 0;                       // overlong
  if (length == 3 && lead == 0xE0 && byte(i + 1) < 0xA0) return 0;  // overlong
  if (length == 3 && lead == 0xED && byte(i + 1) >= 0xA0) return 0;  // surrogate
  // 0xF0 followed by less than 0x90 is overlong; 0xF4 followed by 0x90 or more, or a higher lead,
  // lies beyond U+10FFFF.
  if (length == 4 && (lead > 0xF4 || (lead == 0xF0 && byte(i + 1) < 0x90) ||
                      (lead == 0xF4 && byte(i + 1) >= 0x90))) {
    return 0;
  }
  return length;
}

bool EndsWithAnyCase(std::string_view text, std::string_view tail) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the tail.
  return text.size() >= tail.size() &&
         EqualsIgnoringAsciiCase(text.substr(text.size() - tail.size()), tail);
}

}  // namespace

bool IsPlainText(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = Utf8Length(text, i);
    if (length == 0) return false;
    if (length == 1 && (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F)) {
      return false;
    }
    i += length;
  }
  return true;
}

bool IsAllowedName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name == "." || name == "..") return false;
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  return IsPlainText(name);
}

bool IsNewName(std::string_view name) {
  return IsAllowedName(name) && name.find_first_of(":*?\"<>|") == std::string_view::npos &&
         name.find(kSuffixMark) == std::string_view::npos &&
         !EqualsIgnoringAsciiCase(name, kStoredCopyFolder) && !EndsWithAnyCase(name, ".asp") &&
         !EndsWithAnyCase(name, ".asa");
}

std::optional<std::vector<std::string>> SplitFolderPath(std::string_view path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // "/A" gives "" and "A", then start is 3 and the loop ends. An empty path runs once and gives an
  // empty list, not nullopt.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(start, end - start);
    if (!name.empty()) {
      if (!IsAllowedName(name)) return std::nullopt;
      names.emplace_back(name);
    }
    start = end + 1;
  }
  return names;
}

std::string JoinFolderPath(const std::vector<std::string>& names) {
  std::string out = "/";
  for (const std::string& name : names) out += name + "/";
  return out;
}

NameParts SplitSuffix(std::string_view name) {
  // The mark stays with the suffix, so base + suffix is always the input, even when a second mark
  // follows.
  std::size_t mark = name.find(kSuffixMark);
  if (mark == std::string_view::npos) return {std::string(name), ""};
  return {std::string(name.substr(0, mark)), std::string(name.substr(mark))};
}

std::optional<int> ParseInteger(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "12x" leaves end short of the text and a number too large for int sets ec; both are refused.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int> StoredCopyRevision(std::string_view suffix) {
  if (suffix.size() <= kSuffixMark.size() || suffix.substr(0, kSuffixMark.size()) != kSuffixMark) {
    return std::nullopt;
  }
  std::string_view digits = suffix.substr(kSuffixMark.size());
  int revision = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), revision);
  // Revisions count from 1, so '.!!0' and '.!!-2' are refused although they parse.
  if (ec != std::errc() || end != digits.data() + digits.size() || revision < 1) {
    return std::nullopt;
  }
  return revision;
}

}  // namespace dovetail::vault
