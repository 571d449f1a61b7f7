// The CRC-32 of the vault's file-status answers (the zip and PNG checksum).
// One backend per system: posix/crc32.cc (libdeflate), windows/crc32.cc (zlib).
#ifndef DOVETAIL_PLATFORM_CRC32_H_
#define DOVETAIL_PLATFORM_CRC32_H_

#include <cstddef>
#include <cstdint>

namespace dovetail {

// The checksum of the bytes checksummed into `crc` followed by `size` bytes
// at `data`; 0 starts a checksum.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_CRC32_H_
