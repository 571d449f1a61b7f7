// Looking for copies of a secret in this process's memory, as a memory dump
// would show them.
#ifndef DOVETAIL_TESTING_MEMORY_SCAN_H_
#define DOVETAIL_TESTING_MEMORY_SCAN_H_

#include <string_view>

namespace dovetail {

// False in a build with AddressSanitizer, whose shadow memory is too large to
// read and which keeps its own books on operator delete: the two helpers
// below are then no use, and tests that need them skip.
#if defined(__SANITIZE_ADDRESS__)
#define DOVETAIL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOVETAIL_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef DOVETAIL_ADDRESS_SANITIZER
inline constexpr bool kMemoryScanWorks = false;
#else
inline constexpr bool kMemoryScanWorks = true;
#endif

// The number of places in this process's writable memory that hold the UTF-8
// form of `ascii` (ASCII text, given in UTF-16 so that the caller holds no
// UTF-8 copy of its own; the search keeps none either).
int CountUtf8CopiesInMemory(std::u16string_view ascii);

// While it lives, counts the blocks given back through operator delete that
// still held the UTF-8 form of `ascii`: copies that stay readable in freed
// memory. A program that uses it has its global operator delete replaced.
// One watch at a time.
class FreedCopyWatch {
 public:
  explicit FreedCopyWatch(std::u16string_view ascii);
  FreedCopyWatch(const FreedCopyWatch&) = delete;
  FreedCopyWatch& operator=(const FreedCopyWatch&) = delete;
  ~FreedCopyWatch();
  int count() const;
};

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_MEMORY_SCAN_H_
