/*
 * Checks Crc32 against known values, computed both in one call and in two chained ones.
 */
#include "platform/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace dovetail {
namespace {

TEST(Crc32, KnownChecksumsAndPiecewiseUpdates) {
  struct Case {
    std::string data;
    std::uint32_t crc;
  };
  for (const Case& c : {Case{"", 0}, Case{"a", 0xE8B7BE43}, Case{"123456789", 0xCBF43926},
                        Case{std::string(1000, '\0'), 0x060B1780}}) {
    EXPECT_EQ(Crc32(0, c.data.data(), c.data.size()), c.crc) << c.data.size();
    // Any split gives the checksum of the whole.
    std::size_t half = c.data.size() / 2;
    // Nine bytes split into 4 and 5; for "a" half is 0, so the empty first call must return its
    // seed unchanged.
    EXPECT_EQ(Crc32(Crc32(0, c.data.data(), half), c.data.data() + half, c.data.size() - half),
              c.crc);
  }
}

}  // namespace
}  // namespace dovetail
