// The automation runtime's own BSTR allocation, for a build whose system has
// none (on Windows it is oleaut32's).
#include <cstdlib>
#include <cstring>

#include "platform/automation/bstr.h"

namespace dovetail {

namespace {

// A BSTR points just after a 32-bit byte count and is followed by a zero.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* s, std::uint32_t len) {
  std::size_t bytes = static_cast<std::size_t>(len) * sizeof(OLECHAR);
  auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  auto byteCount = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &byteCount, kPrefix);
  auto* text = reinterpret_cast<OLECHAR*>(block + kPrefix);
  if (s != nullptr) {
    std::memcpy(text, s, bytes);
  } else {
    std::memset(text, 0, bytes);
  }
  text[len] = 0;
  return text;
}

BSTR SysAllocString(const OLECHAR* s) {
  if (s == nullptr) return nullptr;
  std::uint32_t len = 0;
  while (s[len] != 0) ++len;
  return SysAllocStringLen(s, len);
}

void SysFreeString(BSTR s) {
  if (s != nullptr) std::free(reinterpret_cast<char*>(s) - kPrefix);
}

std::uint32_t SysStringLen(BSTR s) {
  if (s == nullptr) return 0;
  std::uint32_t byteCount;
  std::memcpy(&byteCount, reinterpret_cast<char*>(s) - kPrefix, kPrefix);
  return byteCount / sizeof(OLECHAR);
}

}  // namespace dovetail
