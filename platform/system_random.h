// Random bytes from the operating system's cryptographic source, and memory
// wiping that the compiler may not leave out. One backend per system:
// posix/system_random.cc, windows/system_random.cc.
#ifndef DOVETAIL_PLATFORM_SYSTEM_RANDOM_H_
#define DOVETAIL_PLATFORM_SYSTEM_RANDOM_H_

#include <cstddef>

namespace dovetail {

// Fills `size` bytes at `data` with random bytes. False when the system's
// source failed (the bytes are then unspecified).
bool FillRandomBytes(void* data, std::size_t size);

// Overwrites `size` bytes at `data` with zeros, even where the memory is not
// read again (a secret about to be freed).
void WipeBytes(void* data, std::size_t size);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_SYSTEM_RANDOM_H_
