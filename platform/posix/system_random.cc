/*
 * Fills buffers with random bytes from the kernel and clears them in a way the compiler may not
 * drop.
 */
#include "platform/system_random.h"

#include <string.h>
#include <sys/random.h>

#include <cerrno>

namespace dovetail {

bool FillRandomBytes(void* data, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(data);
  std::size_t got = 0;
  while (got < size) {
    // The call may give fewer bytes than asked, so each round continues after the `got` bytes
    // already filled.
    ssize_t n = getrandom(bytes + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

void WipeBytes(void* data, std::size_t size) { explicit_bzero(data, size); }

}  // namespace dovetail
