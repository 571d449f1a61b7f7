// What the file backends share: the names of temporary copies.
#include "platform/internal/temporary_names.h"

#include <cctype>
#include <random>

namespace dovetail {

namespace {

bool IsTemporarySuffix(std::string_view suffix) {
  if (suffix.size() != kTemporarySuffix.size() || suffix[0] != '.') return false;
  // The cast matters because isalnum is undefined for negative values other than EOF.
  for (char c : suffix.substr(1)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

// Accepts `base` followed by one suffix or two, so a temporary copy of a temporary copy still
// counts as belonging to `base`. The bare name itself is refused.
bool IsTemporaryOf(std::string_view name, std::string_view base) {
  if (!name.starts_with(base)) return false;
  std::string_view rest = name.substr(base.size());
  std::size_t n = kTemporarySuffix.size();
  if (rest.size() == 2 * n && !IsTemporarySuffix(rest.substr(n))) return false;
  return (rest.size() == n || rest.size() == 2 * n) && IsTemporarySuffix(rest.substr(0, n));
}

std::string RandomTemporaryName(const std::string& path) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string temp = path + ".";
  for (std::size_t i = 1; i < kTemporarySuffix.size(); ++i) {
    // Subtracting 1 leaves out the terminating NUL, so the index runs from 0 to 61. With the dot,
    // the result has the length and characters that IsTemporarySuffix accepts.
    temp += kLetters[random() % (sizeof kLetters - 1)];
  }
  return temp;
}

}  // namespace dovetail
