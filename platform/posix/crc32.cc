/*
 * Continues the CRC-32 `crc` over `size` more bytes with libdeflate.
 */
#include "platform/crc32.h"

#include <libdeflate.h>

namespace dovetail {

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  return libdeflate_crc32(crc, data, size);
}

}  // namespace dovetail
