/*
 * Fills buffers from the system's preferred random generator and clears memory with a call the
 * compiler may not optimize away.
 */
#include "platform/system_random.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <climits>

namespace dovetail {

bool FillRandomBytes(void* data, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(data);
  while (size > 0) {
    // The generator takes a 32-bit count, so larger requests go in pieces.
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, ULONG_MAX));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    bytes += chunk;
    size -= chunk;
  }
  return true;
}

void WipeBytes(void* data, std::size_t size) { SecureZeroMemory(data, size); }

}  // namespace dovetail
