/*
 * Finds copies of a text in two ways, both comparing bytes against a masked needle. A
 * FreedCopyWatch fills the file-wide buffer and switches on a check that the replaced operator
 * delete makes before it frees a block. CountUtf8CopiesInMemory shares only the mask: it lists the
 * process's mappings, then searches them from end to end.
 */
#include "testing/memory_scan.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dovetail {

namespace {

// Bytes are kept and compared masked, so that the needle is no copy of the text.
constexpr unsigned char kMask = 0x5A;

// The watched text, masked; operator delete must not allocate, so it is fixed in size.
unsigned char watchedText[256];
std::size_t watchedLength = 0;
std::atomic<bool> watching{false};
std::atomic<int> freedCopies{0};

#ifndef DOVETAIL_ADDRESS_SANITIZER
// True iff [p, p + size) holds the masked needle [needle, needle + length).
bool Holds(const unsigned char* p, std::size_t size, const unsigned char* needle,
           std::size_t length) {
  for (std::size_t at = 0; at + length <= size; ++at) {
    std::size_t i = 0;
    while (i < length && (p[at + i] ^ kMask) == needle[i]) ++i;
    if (i == length) return true;
  }
  return false;
}

// malloc_usable_size may exceed the size asked for, so text left in the slack counts too. A block
// adds one however many copies it holds.
void CheckFreedBlock(void* block) {
  if (block == nullptr || !watching.load(std::memory_order_relaxed)) return;
  if (Holds(static_cast<const unsigned char*>(block), malloc_usable_size(block), watchedText,
            watchedLength)) {
    freedCopies.fetch_add(1, std::memory_order_relaxed);
  }
}
#endif

}  // namespace

FreedCopyWatch::FreedCopyWatch(std::u16string_view ascii) {
  // A longer text is watched by its first 256 characters only, as the buffer cannot grow.
  watchedLength = std::min(ascii.size(), sizeof watchedText);
  for (std::size_t i = 0; i < watchedLength; ++i) {
    watchedText[i] = static_cast<unsigned char>(ascii[i]) ^ kMask;
  }
  freedCopies = 0;
  // Switched on last, so that this thread compares no freed block with a half-written needle.
  watching = true;
}

FreedCopyWatch::~FreedCopyWatch() { watching = false; }

int FreedCopyWatch::count() const { return freedCopies; }

int CountUtf8CopiesInMemory(std::u16string_view ascii) {
  if (ascii.empty()) return 0;
  std::vector<unsigned char> masked;
  for (char16_t unit : ascii) masked.push_back(static_cast<unsigned char>(unit) ^ kMask);

  std::ifstream maps("/proc/self/maps");
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> regions;
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    // Only mappings whose permissions start with "rw" are kept: "1000-3000 rw-p" gives the region
    // 0x1000 to 0x3000.
    if (permissions.size() < 2 || permissions[0] != 'r' || permissions[1] != 'w') continue;
    std::size_t dash = range.find('-');
    regions.emplace_back(std::stoull(range.substr(0, dash), nullptr, 16),
                         std::stoull(range.substr(dash + 1), nullptr, 16));
  }
  int count = 0;
  // memchr needs the plain byte, so just this one character is unmasked.
  const unsigned char first = masked[0] ^ kMask;
  for (auto [begin, end] : regions) {
    const auto* p = reinterpret_cast<const unsigned char*>(begin);
    const auto* limit = reinterpret_cast<const unsigned char*>(end);
    while (limit - p >= static_cast<std::ptrdiff_t>(masked.size())) {
      p = static_cast<const unsigned char*>(std::memchr(p, first, limit - p));
      if (p == nullptr || limit - p < static_cast<std::ptrdiff_t>(masked.size())) break;
      bool same = true;
      for (std::size_t i = 1; i < masked.size() && same; ++i) same = (p[i] ^ kMask) == masked[i];
      if (same) ++count;
      // One byte on, not one needle, so overlapping copies count: "aa" is found twice in "aaa".
      ++p;
    }
  }
  return count;
}

}  // namespace dovetail

#ifndef DOVETAIL_ADDRESS_SANITIZER
// The check reads the block and so must come before free. The other forms below forward here, so
// each block is checked once.
void operator delete(void* block) noexcept {
  dovetail::CheckFreedBlock(block);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }
#endif
