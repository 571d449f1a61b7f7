#include "checkout/change_detection.h"

#include <libdeflate.h>

#include "core/request_layer.h"
#include "core/vault_path.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/local_file.h"

namespace dovetail {

std::uint32_t FileChecksum(const std::string& localPath, int* error) {
  std::uint32_t crc = 0;
  int failure = ReadFileInBlocks(localPath, [&](const unsigned char* data, std::size_t size) {
    crc = libdeflate_crc32(crc, data, size);
  });
  if (error != nullptr) *error = failure;
  return failure == 0 ? crc : 0;
}

std::string ChecksumText(std::uint32_t checksum) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "0x00000000";
  for (int i = 0; i < 8; ++i) text[9 - i] = kDigits[(checksum >> (4 * i)) & 0xF];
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
