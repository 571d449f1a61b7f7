#include "checkout/change_detection.h"

#include <libdeflate.h>

#include <algorithm>

#include "core/request_layer.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/local_file.h"

namespace dovetail {

namespace {

std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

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
  std::string serverPath = Slashed(serverFile);
  std::size_t slash = serverPath.rfind('/');
  std::string fileName = slash == std::string::npos ? serverPath : serverPath.substr(slash + 1);
  std::string folder = slash == std::string::npos ? std::string() : serverPath.substr(0, slash);
  std::string server, codeDir;
  SplitServerPath(s, folder, server, codeDir);
  // Here the vault folder has no final "/", unless it is the top folder itself.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string local = Slashed(localFile);
  if (!FileExists(local)) return S_FALSE;
  std::string url = server + codeDir + "/ui/fileStatus.asp?filename=" +
                    EncodeQueryValue(fileName) + "&path=" + EncodeQueryValue(folder) +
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
