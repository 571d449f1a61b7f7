// Case rules of names the system compares "without regard to case": the
// letters A to Z fold to a to z, every other byte stands as it is.
#ifndef DOVETAIL_PLATFORM_ASCII_H_
#define DOVETAIL_PLATFORM_ASCII_H_

#include <string>
#include <string_view>

namespace dovetail {

inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_ASCII_H_
