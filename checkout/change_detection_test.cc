/*
 * Checks the checksum arithmetic against an independent byte loop and libdeflate, then the whole
 * HasChanged call against a scripted vault. The checksum tests need at most a scratch folder; the
 * others share a fixture that writes a local file with a known checksum. They set the vault's
 * answer first, make the call, and then look at the result, the requests sent and the error list.
 */
#include "checkout/change_detection.h"

#include <gmock/gmock.h>
#include <libdeflate.h>

#include <cerrno>
#include <fstream>
#include <random>

#include "testing/connected_vault_session.h"
#include "testing/scratch.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// The checksum byte by byte with its own table, as the page computes it.
std::uint32_t ReferenceCrc(const std::string& data) {
  std::uint32_t table[256];
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  // The register starts as all ones and is complemented at the end, so empty data gives 0.
  std::uint32_t reg = 0xFFFFFFFFu;
  for (unsigned char byte : data) reg = table[(reg ^ byte) & 0xFF] ^ (reg >> 8);
  return ~reg;
}

TEST(FileChecksumTest, JoinedChecksumsEqualTheWholeOnes) {
  std::mt19937 random(3);
  std::string data(100000, '\0');
  for (char& c : data) c = static_cast<char>(random());
  // Splits 0 and 100000 leave one side empty, with checksum 0; joining must then give back the
  // other side's checksum unchanged.
  for (std::size_t split : {0ul, 1ul, 3ul, 4096ul, 65537ul, 100000ul}) {
    std::string first = data.substr(0, split), second = data.substr(split);
    EXPECT_EQ(CombineChecksums(ReferenceCrc(first), ReferenceCrc(second),
                               static_cast<std::int64_t>(second.size())),
              ReferenceCrc(data))
        << split;
  }
}

TEST(FileChecksumTest, FileReadInPartsGivesTheWholeFilesChecksum) {
  ScratchFolder scratch;
  // Seven bytes more than twice the 64 MiB part size of FileChecksum, so the file is larger than
  // two parts together and no multiple of the part size.
  std::string data((128ul << 20) + 7, '\0');
  std::mt19937 random(11);
  // A random byte every 4096 is enough to make the parts differ, so that joining them in the wrong
  // order would show.
  for (std::size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<char>(random());
  data.back() = 'z';
  std::uint32_t whole = libdeflate_crc32(0, data.data(), data.size());
  // Starts at -1 so that the 0 checked below must have been written by the call.
  int error = -1;
  EXPECT_EQ(FileChecksum(WriteTestFile(scratch.path() + "/large", data), &error), whole);
  EXPECT_EQ(error, 0);
}

TEST(FileChecksumTest, EqualsTheByteLoopOnBlockEdgesAndLargeFiles) {
  ScratchFolder scratch;
  std::mt19937 random(7);
  for (std::size_t size :
       {0ul, 1ul, 4095ul, 4096ul, 4097ul, 1ul << 20, (1ul << 20) + 1, 5ul << 20 | 3, 9ul << 20 | 5}) {
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random());
    int error = -1;
    EXPECT_EQ(FileChecksum(WriteTestFile(scratch.path() + "/f", data), &error), ReferenceCrc(data))
        << size;
    EXPECT_EQ(error, 0);
  }
  // The error pointer may be null when the caller does not want the code.
  EXPECT_EQ(ChecksumText(FileChecksum(WriteTestFile(scratch.path() + "/abc", "abc"), nullptr)),
            "0x352441c2");

  int error = 0;
  EXPECT_EQ(FileChecksum(scratch.path() + "/missing", &error), 0u);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(FileChecksum(scratch.path(), &error), 0u) << "a folder cannot be read";
  EXPECT_EQ(error, EISDIR);
}

class HasChangedTest : public ConnectedVaultSession {
 protected:
  static constexpr const char* kStatusTarget =
      "/SILTMARSH/ui/fileStatus.asp?filename=part%232.prt&path=/Projects/A&action=CRC";

  // HasChanged on a BOOL whose upper half holds a marker; the answer in its lower half.
  std::pair<HRESULT, std::uint32_t> Ask(const std::string& path, const std::string& server) {
    // HasChanged writes 16 bits only, so on a little-endian machine the marker 0x1234 survives:
    // true gives 0x1234FFFF, false 0x12340000.
    BOOL result = 0x12340000;
    HRESULT hr = object->HasChanged(UniqueBstr(path).get(), UniqueBstr(server).get(), &result);
    return {hr, static_cast<std::uint32_t>(result)};
  }

  std::string local = WriteTestFile(folder + "/part.prt", "abc");  // checksum 0x352441c2
};

TEST_F(HasChangedTest, ComparesTheLocalChecksumWithTheStatusAnswer) {
  struct Case {
    const char* answer;
    std::uint32_t result;
  } cases[] = {
      {"0x352441C2", 0x12340000},  // same checksum, capital digits: unchanged
      {"0x352441c3", 0x1234FFFF},
      {"3,4/21/2017 3:42:16 PM", 0x1234FFFF},  // size and date: not used here
      {"", 0x1234FFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    vault.On("/SILTMARSH/ui/fileStatus.asp").Answer(c.answer);
    EXPECT_THAT(Ask(local, "/srv/Projects/A/part#2.prt"), Pair(S_OK, c.result));
  }
  EXPECT_THAT(Ask(local, "\\srv\\Projects\\A\\part#2.prt"), Pair(S_OK, 0x1234FFFF));
  std::vector<std::string> targets = Targets();
  // Four table rows and the backslash call make five requests, all for the same target.
  ASSERT_EQ(targets.size(), 5u);
  for (const std::string& target : targets) EXPECT_EQ(target, kStatusTarget);
}

TEST_F(HasChangedTest, FileBelowTheServerIsAskedWithTheTopFolder) {
  vault.On("/SILTMARSH/ui/fileStatus.asp").Answer("0x352441c2");
  // Cutting off the name leaves "/srv", which is the server itself, so the page is asked with
  // path=/.
  EXPECT_THAT(Ask(local, "/srv/part.prt"), Pair(S_OK, 0x12340000));
  EXPECT_THAT(Targets(),
              ElementsAre("/SILTMARSH/ui/fileStatus.asp?filename=part.prt&path=/&action=CRC"));
}

TEST_F(HasChangedTest, UnreadableMissingOrUnaskedFilesAreChanged) {
  // The answer equals the text of checksum 0, which FileChecksum returns on a failed read; only
  // the error code keeps the folder from passing as unchanged.
  vault.On("/SILTMARSH/ui/fileStatus.asp").Answer("0x00000000");
  session().errorList.Insert(7, "from before");
  // A folder cannot be read: its checksum is no checksum, not 0.
  EXPECT_THAT(Ask(folder, "/srv/Projects/A/part#2.prt"), Pair(S_OK, 0x1234FFFF));
  EXPECT_THAT(Targets(), ElementsAre(kStatusTarget));
  EXPECT_THAT(Ask(folder + "/none.prt", "/srv/Projects/A/part#2.prt"), Pair(S_FALSE, 0x1234FFFF));
  EXPECT_EQ(Targets().size(), 1u) << "a missing file is not asked about";
  auto [hr, result] = Ask(local, "/down/Projects/A/part.prt");
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(result, 0x1234FFFFu);
  std::vector<std::pair<std::string, std::string>> errors = Errors();
  ASSERT_EQ(errors.size(), 2u);
  // The failed request's entry comes before the older one, which HasChanged has not emptied.
  EXPECT_EQ(errors[0].first, "12029");
  EXPECT_THAT(errors[1], Pair("7", "from before"));
}

}  // namespace
}  // namespace dovetail
