#include "checkout/change_detection.h"

#include <algorithm>
#include <thread>

#include "core/request_layer.h"
#include "core/vault_path.h"
#include "platform/ascii.h"
#include "platform/crc32.h"
#include "platform/files.h"
#include "platform/hex.h"
#include "platform/local_file.h"

namespace dovetail {

namespace {

// A large file is checksummed in parts on threads of their own, and the
// parts' checksums are joined into the whole file's.
constexpr std::int64_t kChecksumPartBytes = 64 * 1024 * 1024;
constexpr int kChecksumParts = 4;

constexpr std::uint32_t kPolynomial = 0xEDB88320;

// a * b modulo the polynomial, in the reflected bit order of the checksum.
std::uint32_t MultiplyModP(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
    if ((a & bit) != 0) product ^= b;
    b = (b & 1) != 0 ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// x to the power 8 * `bytes` modulo the polynomial.
std::uint32_t ShiftByBytes(std::int64_t bytes) {
  std::uint32_t power = 1u << 31;   // x^0
  std::uint32_t square = 1u << 23;  // x^8, then squared for each further bit of `bytes`
  for (auto n = static_cast<std::uint64_t>(bytes); n != 0; n >>= 1) {
    if ((n & 1) != 0) power = MultiplyModP(square, power);
    square = MultiplyModP(square, square);
  }
  return power;
}

}  // namespace

std::uint32_t CombineChecksums(std::uint32_t first, std::uint32_t second,
                               std::int64_t secondBytes) {
  return MultiplyModP(ShiftByBytes(secondBytes), first) ^ second;
}

std::uint32_t FileChecksum(const std::string& localPath, int* error) {
  int parts = static_cast<int>(
      std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, kChecksumParts));
  std::uint32_t crcs[kChecksumParts] = {};
  std::int64_t lengths[kChecksumParts] = {};
  int failure = ReadFileInParts(localPath, kChecksumPartBytes, parts,
                                [&](int part, const unsigned char* data, std::size_t size) {
                                  crcs[part] = Crc32(crcs[part], data, size);
                                  lengths[part] += static_cast<std::int64_t>(size);
                                });
  if (error != nullptr) *error = failure;
  if (failure != 0) return 0;
  std::uint32_t crc = crcs[0];
  for (int part = 1; part < kChecksumParts; ++part) {
    crc = CombineChecksums(crc, crcs[part], lengths[part]);
  }
  return crc;
}

std::string ChecksumText(std::uint32_t checksum) {
  std::string text = "0x00000000";
  for (int i = 0; i < 8; ++i) text[9 - i] = HexDigit((checksum >> (4 * i)) & 0xF);
  return text;
}

bool AnswerMatchesChecksum(const std::string& answer, std::uint32_t checksum) {
  return answer.find(',') == std::string::npos && EqualsIgnoringAsciiCase(answer, ChecksumText(checksum));
}

HRESULT FileHasChanged(SessionState& s, const std::string& localFile,
                       const std::string& serverFile, bool* changed) {
  *changed = true;
  FolderAndName parts = SplitAtLastSlash(ForwardSlashes(serverFile));
  // Here the vault folder has no final "/", unless it is the top folder itself.
  if (!parts.folder.empty()) parts.folder.pop_back();
  VaultLocation at = Locate(s, parts.folder);
  std::string local = ForwardSlashes(localFile);
  if (!FileExists(local)) return S_FALSE;
  std::string url = at.server + at.codeDir + "/ui/fileStatus.asp?filename=" +
                    EncodeQueryValue(parts.name) + "&path=" + EncodeQueryValue(at.vaultPath) +
                    "&action=CRC";
  std::optional<std::string> answer;
  if (FAILED(IssueRequest(s, url, &answer))) return E_FAIL;
  if (answer && answer->find(',') != std::string::npos) return S_OK;
  int error = 0;
  std::uint32_t checksum = FileChecksum(local, &error);
  *changed = error != 0 || !AnswerMatchesChecksum(answer.value_or(""), checksum);
  return S_OK;
}

}  // namespace dovetail
